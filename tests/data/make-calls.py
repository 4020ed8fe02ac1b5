# Writes vN.c (N = 1 or 2), a program of 120 functions that call each
# other; version 2 inserts a function near the start and changes two others.
# calls-N.exe was built from it with mingw-w64 12 on Debian 12:
#   python3 make-calls.py N && i686-w64-mingw32-gcc -O2 -s -o calls-N.exe vN.c
# (a real PE pair for tests/codec/delta2_test.cpp: code that moved).
import sys
v=int(sys.argv[1])
out=[]
out.append('#include <stdio.h>\n#include <string.h>\n')
out.append('static int table[64];\nstatic const char* names[8] = {"alpha","beta","gamma","delta","eps","zeta","eta","theta"};\n')
N=120
for i in range(N):
    if v==2 and i==10:
        out.append('__attribute__((noinline)) int inserted%d(int x){ for(int k=0;k<x;k++) table[k&63]^=k*7; return table[x&63]+%d; }\n'%(i,i))
    body='int r = x * %d + table[(x+%d)&63];'%(i+3, i)
    if i>0: body+=' if (x > %d) r += f%d(x - %d);'%(i%7, i-1, 1+i%3)
    if i>2: body+=' r ^= f%d(x/2) + (int)strlen(names[(x+%d)&7]);'%(i-3, i)
    if v==2 and i==10: body+=' r += inserted%d(x&15);'%i
    if v==2 and i==60: body+=' r -= 5;'
    out.append('__attribute__((noinline)) int f%d(int x){ if (x <= 0) return %d; %s table[(r)&63] = r; return r; }\n'%(i,i,body))
out.append('int main(int c, char** v){ int s=0; for(int i=0;i<c*3;i++) s+=f%d(i); printf("%s %%d\\n", s); return 0; }\n'%(N-1, "version %d"%v))
open('v%d.c'%v,'w').write(''.join(out))
