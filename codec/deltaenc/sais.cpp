// SA-IS (induced sorting of the left-most S-type suffixes, then of all),
// over a text that ends in a unique smallest symbol, the sentinel. The top
// level is the bytes plus 1 followed by 0; each level of recursion sorts the
// names of the LMS substrings, which it keeps in the upper half of the
// suffix array it works in.
#include "sais.h"

namespace delta {
namespace {

using Types = std::vector<unsigned char>;  // 1: S-type, 0: L-type

bool IsLms(const Types& t, std::int32_t i)
{
    return i > 0 && t[i] && !t[i - 1];
}

// The first (or one past the last) slot of each symbol's bucket.
template <class T>
void Buckets(const T* s, std::int32_t n, std::int32_t symbols, std::vector<std::int32_t>& bucket, bool ends)
{
    bucket.assign(symbols, 0);
    for (std::int32_t i = 0; i < n; ++i)
        ++bucket[s[i]];
    std::int32_t sum = 0;
    for (std::int32_t c = 0; c < symbols; ++c) {
        sum += bucket[c];
        bucket[c] = ends ? sum : sum - bucket[c];
    }
}

template <class T>
void Induce(const T* s, const Types& t, std::int32_t* sa, std::int32_t n, std::int32_t symbols,
            std::vector<std::int32_t>& bucket)
{
    Buckets(s, n, symbols, bucket, false);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = sa[i] - 1;
        if (j >= 0 && !t[j])
            sa[bucket[s[j]]++] = j;
    }
    Buckets(s, n, symbols, bucket, true);
    for (std::int32_t i = n; i-- > 0;) {
        const std::int32_t j = sa[i] - 1;
        if (j >= 0 && t[j])
            sa[--bucket[s[j]]] = j;
    }
}

// Are the LMS substrings at a and b equal (symbols and types)?
template <class T>
bool SameLmsSubstring(const T* s, const Types& t, std::int32_t n, std::int32_t a, std::int32_t b)
{
    for (std::int32_t d = 0; a + d < n && b + d < n; ++d) {
        if (s[a + d] != s[b + d] || t[a + d] != t[b + d])
            return false;
        if (d > 0 && (IsLms(t, a + d) || IsLms(t, b + d)))
            return IsLms(t, a + d) && IsLms(t, b + d);
    }
    return false;
}

// s[0, n) with s[n-1] the unique smallest symbol, symbols in [0, symbols).
template <class T>
void Sort(const T* s, std::int32_t* sa, std::int32_t n, std::int32_t symbols)
{
    Types t(n);
    t[n - 1] = 1;
    for (std::int32_t i = n - 1; i-- > 0;)
        t[i] = s[i] < s[i + 1] || (s[i] == s[i + 1] && t[i + 1]);

    // Stage 1: sort the LMS substrings.
    std::vector<std::int32_t> bucket;
    Buckets(s, n, symbols, bucket, true);
    for (std::int32_t i = 0; i < n; ++i)
        sa[i] = -1;
    for (std::int32_t i = 1; i < n; ++i)
        if (IsLms(t, i))
            sa[--bucket[s[i]]] = i;
    Induce(s, t, sa, n, symbols, bucket);

    std::int32_t lmsCount = 0;
    for (std::int32_t i = 0; i < n; ++i)
        if (IsLms(t, sa[i]))
            sa[lmsCount++] = sa[i];
    for (std::int32_t i = lmsCount; i < n; ++i)
        sa[i] = -1;
    std::int32_t names = 0;
    std::int32_t prev = -1;
    for (std::int32_t i = 0; i < lmsCount; ++i) {
        const std::int32_t pos = sa[i];
        if (prev < 0 || !SameLmsSubstring(s, t, n, pos, prev))
            ++names;
        prev = pos;
        sa[lmsCount + pos / 2] = names - 1;  // LMS positions are at least 2 apart
    }
    for (std::int32_t i = n - 1, j = n - 1; i >= lmsCount; --i)
        if (sa[i] >= 0)
            sa[j--] = sa[i];

    // Stage 2: the order of the LMS suffixes, by recursion when names repeat.
    std::int32_t* order = sa;
    std::int32_t* reduced = sa + n - lmsCount;
    if (names < lmsCount)
        Sort(reduced, order, lmsCount, names);
    else
        for (std::int32_t i = 0; i < lmsCount; ++i)
            order[reduced[i]] = i;

    // Stage 3: place the sorted LMS suffixes, then induce the rest.
    for (std::int32_t i = 1, j = 0; i < n; ++i)
        if (IsLms(t, i))
            reduced[j++] = i;
    for (std::int32_t i = 0; i < lmsCount; ++i)
        order[i] = reduced[order[i]];
    for (std::int32_t i = lmsCount; i < n; ++i)
        sa[i] = -1;
    Buckets(s, n, symbols, bucket, true);
    for (std::int32_t i = lmsCount; i-- > 0;) {
        const std::int32_t j = sa[i];
        sa[i] = -1;
        sa[--bucket[s[j]]] = j;
    }
    Induce(s, t, sa, n, symbols, bucket);
}

} // namespace

std::vector<std::int32_t> SuffixArray(const unsigned char* text, std::int32_t size)
{
    std::vector<std::int32_t> sa(std::size_t(size) + 1);
    {
        std::vector<std::uint16_t> shifted(std::size_t(size) + 1);
        for (std::int32_t i = 0; i < size; ++i)
            shifted[i] = std::uint16_t(text[i] + 1);
        shifted[size] = 0;
        Sort(shifted.data(), sa.data(), size + 1, 257);
    }
    sa.erase(sa.begin());  // the sentinel's suffix, always first
    return sa;
}

} // namespace delta
