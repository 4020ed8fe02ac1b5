# cmake -DNM=nm -DIMPORT_LIBRARY=libx.a -DDLL=X.dll -DDEF=x.def -P delaydef.cmake
# Writes the module definition of every procedure the import library
# names (its __imp_ symbols), as dlltool reads it.
execute_process(COMMAND ${NM} -g --defined-only ${IMPORT_LIBRARY}
                OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL " I __imp__[^\n]+" imports "${symbols}")
list(TRANSFORM imports REPLACE "^ I __imp__" "")
list(REMOVE_DUPLICATES imports)
list(SORT imports)
if(NOT imports)
  message(FATAL_ERROR "${IMPORT_LIBRARY} names no procedure")
endif()
list(JOIN imports "\n" lines)
file(WRITE ${DEF} "LIBRARY ${DLL}\nEXPORTS\n${lines}\n")
