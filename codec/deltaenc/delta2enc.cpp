// DeltaEncode2: delta stream 2 (delta2.cpp describes it).
//
// The first stream's matcher (deltaops.cpp) finds the approximate regions;
// each region becomes EXACT pieces (stretches where every byte agrees, at
// least EXACT_MIN long; of RUN_CHUNK_MIN, a run chunk of their own) and
// DIFF pieces between them, and its extra bytes (and short regions far
// away) a NEW piece. Everything else is coded in chunks of at most
// DELTA_MAX_PLAIN bytes, a NEW piece by a greedy parse (one byte of
// look-ahead) into literals and copies of the base (at a repeated
// alignment, or anywhere, found in the suffix array) and of the chunk's
// own history (a hash chain). Each chunk is coded twice, its
// DIFF regions predicting references (of x86 code when the base is a PE32
// file, of x64 code otherwise) and not at all, and the smaller kept.
#include "deltaenc.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "bclbytes.h"
#include "bclpe.h"
#include "delta2model.h"
#include "deltaops.h"
#include "rangeenc.h"
#include "sais.h"

namespace {

// An unchanged stretch this long is an EXACT op, and one of RUN_CHUNK_MIN a
// run chunk (19 bytes with its header); shorter ones stay in their DIFF
// region, whose bytes that agree cost little once its contexts learn.
constexpr std::uint64_t EXACT_MIN = 4096;
constexpr std::uint64_t RUN_CHUNK_MIN = 0x10000;
// A region of the matcher shorter than this that jumps further than FAR in
// the base is parsed as new bytes instead: such regions are mostly chance
// matches, which cost a seek each and a read of the base somewhere else.
constexpr std::uint64_t SHORT_REGION = 128;
constexpr std::int64_t FAR = 0x10000;
// What a copy from far in the base costs beyond its bits, in bits: the
// decoder's read of a block it does not hold.
constexpr unsigned FAR_READ_COST = 64;
constexpr std::uint64_t RUN_MAX = 0xFFFFFFFFu;  // a chunk's plain length is 32 bits

enum class PieceKind { Exact, Diff, New };

struct Piece {
    PieceKind kind;
    std::uint64_t at;     // in the target
    std::uint64_t length;
    std::uint64_t from;   // in the base (Exact, Diff)
};

// The pieces of the target, in order, from the ops of the first stream's matcher.
std::vector<Piece> PiecesOf(const std::vector<delta::Op>& ops, const unsigned char* base, const unsigned char* target)
{
    std::vector<Piece> pieces;
    auto add = [&](PieceKind kind, std::uint64_t at, std::uint64_t length, std::uint64_t from) {
        if (length == 0)
            return;
        if (!pieces.empty()) {
            Piece& last = pieces.back();
            if (last.kind == kind && last.at + last.length == at
                && (kind == PieceKind::New || last.from + last.length == from)) {
                last.length += length;
                return;
            }
        }
        pieces.push_back(Piece{kind, at, length, from});
    };
    std::uint64_t at = 0;
    std::int64_t lastAlignment = 0;
    for (delta::Op op : ops) {
        const std::int64_t alignment = std::int64_t(op.from) - std::int64_t(at);
        const std::int64_t jump = alignment - lastAlignment;
        if (op.add && op.add < SHORT_REGION && (jump > FAR || jump < -FAR)) {
            op.extra += op.add;
            op.add = 0;
        } else if (op.add) {
            lastAlignment = alignment;
        }
        std::uint64_t diffStart = 0;
        for (std::uint64_t i = 0; i < op.add;) {
            if (target[at + i] != base[op.from + i]) {
                ++i;
                continue;
            }
            std::uint64_t j = i;
            while (j < op.add && target[at + j] == base[op.from + j])
                ++j;
            if (j - i >= EXACT_MIN) {
                add(PieceKind::Diff, at + diffStart, i - diffStart, op.from + diffStart);
                add(PieceKind::Exact, at + i, j - i, op.from + i);
                diffStart = j;
            }
            i = j;
        }
        add(PieceKind::Diff, at + diffStart, op.add - diffStart, op.from + diffStart);
        add(PieceKind::New, at + op.add, op.extra, 0);
        at += op.add + op.extra;
    }
    return pieces;
}

unsigned BitLength(std::uint64_t v)
{
    return delta::BitLength(v);
}

// Rough costs in bits, for the parse's choices.
constexpr long LITERAL_COST = 6;  // bits, about what a literal of code costs

unsigned LengthCost(std::uint64_t length)
{
    return 6 + BitLength(length);
}

class ChunkCoder {
public:
    ChunkCoder(const unsigned char* base, std::size_t baseSize, const std::vector<std::int32_t>& sa,
               const unsigned char* target, const std::vector<Piece>& pieces)
        : base(base), baseSize(baseSize), sa(sa), target(target), pieces(pieces),
          model(new delta::Model), extra(new delta2::Extra), refs(new delta2::RefTable),
          head(new std::int32_t[HASH_SIZE]), chain(new std::int32_t[DELTA_MAX_PLAIN])
    {
        refs->Clear();
        std::string fault;
        BCL_MemoryBytes bytes(base, baseSize);
        BCL_PeImage image;
        // A PE32 file is x86 code; a PE32+ one, and anything else (a program
        // of another system, or no program: each chunk keeps the mode that
        // pays), may be x64 code.
        if (baseSize)
            refMode = image.Read(bytes, fault) && !image.pe32Plus ? delta2::REFS_X86 : delta2::REFS_X64;
    }

    // Codes the target's [start, end) (at most DELTA_MAX_PLAIN bytes) as one
    // chunk, the smaller of its modes.
    void Code(std::uint64_t start, std::uint64_t end, std::vector<unsigned char>& stored)
    {
        CodeIn(delta2::REFS_NONE, start, end, stored);
        if (refMode == delta2::REFS_NONE)
            return;
        CodeIn(refMode, start, end, other);
        if (other.size() < stored.size())
            stored.swap(other);
    }

private:
    static constexpr unsigned HASH_BITS = 16;
    static constexpr std::uint32_t HASH_SIZE = 1u << HASH_BITS;
    static constexpr unsigned CHAIN_DEPTH = 16;

    void CodeIn(unsigned mode, std::uint64_t start, std::uint64_t end, std::vector<unsigned char>& stored);
    void CodeBaseCopy(unsigned kind, std::uint64_t at, std::uint64_t length, std::uint64_t from);
    void CodeHistory(std::uint64_t length, std::uint32_t distance);
    void CodeLiterals(std::uint64_t at, std::uint64_t length);
    struct Copy {
        long score = 0;
        std::uint64_t length = 0;
        bool history = false;
        std::uint64_t from = 0;       // in the base
        std::uint32_t distance = 0;   // back in the chunk
    };
    Copy BestCopy(std::uint64_t i, std::uint64_t end);
    void ParseNew(std::uint64_t at, std::uint64_t end);
    void Hash(std::uint64_t upTo);

    std::uint32_t HashAt(std::uint64_t at) const
    {
        const std::uint32_t v = delta2::Le32(target + at);
        return (v * 2654435761u) >> (32 - HASH_BITS);
    }

    std::uint64_t Common(const unsigned char* a, const unsigned char* b, std::uint64_t limit) const
    {
        std::uint64_t n = 0;
        while (n < limit && a[n] == b[n])
            ++n;
        return n;
    }

    const unsigned char* base;
    std::size_t baseSize;
    const std::vector<std::int32_t>& sa;
    const unsigned char* target;
    const std::vector<Piece>& pieces;
    std::unique_ptr<delta::Model> model;
    std::unique_ptr<delta2::Extra> extra;
    std::unique_ptr<delta2::RefTable> refs;
    std::unique_ptr<std::int32_t[]> head;
    std::unique_ptr<std::int32_t[]> chain;
    std::vector<unsigned char> other;
    unsigned refMode = delta2::REFS_NONE;  // the mode tried beside none

    // The chunk being coded.
    delta::RangeEncoder* rc = nullptr;
    delta2::Context x;
    unsigned mode = 0;
    std::uint64_t chunkStart = 0;
    std::uint64_t hashed = 0;  // target positions below it are in the hash chains
};

void ChunkCoder::CodeIn(unsigned codeMode, std::uint64_t start, std::uint64_t end, std::vector<unsigned char>& stored)
{
    stored.clear();
    stored.push_back(0);  // coded
    delta::RangeEncoder coder(stored);
    rc = &coder;
    mode = codeMode;
    chunkStart = start;
    hashed = start;
    std::fill(head.get(), head.get() + HASH_SIZE, -1);
    model->Reset();
    delta2::PrimeDiffers(*model);
    extra->Reset();
    refs->Reset();
    x = delta2::Context();
    coder.Direct(2, mode);
    delta2::CodeStart(coder, *extra, start);
    for (std::int64_t& rep : x.rep)
        rep = std::int64_t(start);

    auto first = std::upper_bound(pieces.begin(), pieces.end(), start,
                                  [](std::uint64_t at, const Piece& p) { return at < p.at + p.length; });
    for (auto p = first; p != pieces.end() && p->at < end; ++p) {
        const std::uint64_t from = std::max(p->at, start), to = std::min(p->at + p->length, end);
        switch (p->kind) {
        case PieceKind::Exact:
            CodeBaseCopy(delta2::EXACT, from, to - from, p->from + (from - p->at));
            break;
        case PieceKind::Diff:
            CodeBaseCopy(delta2::DIFF, from, to - from, p->from + (from - p->at));
            break;
        case PieceKind::New:
            ParseNew(from, to);
            break;
        }
    }
    coder.Finish();
    rc = nullptr;
}

void ChunkCoder::CodeBaseCopy(unsigned kind, std::uint64_t at, std::uint64_t length, std::uint64_t from)
{
    delta::RangeEncoder& c = *rc;
    delta2::CodeKind(c, *extra, x, kind);
    x.lastKind = kind;
    const std::int64_t alignment = std::int64_t(from) - std::int64_t(at - chunkStart);
    unsigned source = delta2::NEW_ALIGNMENT;
    for (unsigned k = 0; k < delta2::BASE_REPS; ++k)
        if (x.rep[k] == alignment) {
            source = k;
            break;
        }
    delta2::CodeBaseSource(c, *extra, kind, source);
    if (source == delta2::NEW_ALIGNMENT)
        delta::CodeSeek(c, *model, alignment - x.rep[0]);
    x.UseAlignment(source, alignment);
    bool predict = false;
    if (kind == delta2::DIFF && mode != delta2::REFS_NONE) {
        predict = true;  // every region: predicting in data too pays a little on the whole
        c.Bit(extra->refs, predict);
    }
    delta2::CodeLength(c, *extra, kind, length);
    if (kind == delta2::DIFF)
        delta2::CodeDiffRegion(c, *model, predict ? refs.get() : nullptr, mode, base + from, target + at, nullptr,
                               std::uint32_t(length), std::uint32_t(at), std::uint32_t(from));
}

void ChunkCoder::CodeHistory(std::uint64_t length, std::uint32_t distance)
{
    delta::RangeEncoder& c = *rc;
    delta2::CodeKind(c, *extra, x, delta2::HISTORY);
    x.lastKind = delta2::HISTORY;
    const unsigned source = distance == x.distance[0] ? 0 : distance == x.distance[1] ? 1 : 2;
    delta::CodeTree(c, extra->historySource, 2, source);
    if (source == 2)
        delta::CodeNumber(c, extra->distance, distance - 1);
    x.UseDistance(source, distance);
    delta2::CodeLength(c, *extra, delta2::HISTORY, length);
}

void ChunkCoder::CodeLiterals(std::uint64_t at, std::uint64_t length)
{
    if (length == 0)
        return;
    delta::RangeEncoder& c = *rc;
    delta2::CodeKind(c, *extra, x, delta2::LITERALS);
    x.lastKind = delta2::LITERALS;
    delta2::CodeLength(c, *extra, delta2::LITERALS, length);
    for (std::uint64_t i = at; i < at + length; ++i) {
        const unsigned p1 = i > chunkStart ? target[i - 1] : 0, p2 = i > chunkStart + 1 ? target[i - 2] : 0;
        delta::CodeTree(c, model->literal.Tree(p1 * 8 + (p2 >> 5)), 8, target[i]);
    }
}

// Puts the chunk's positions below `upTo` (less the last 3) into the hash chains.
void ChunkCoder::Hash(std::uint64_t upTo)
{
    for (; hashed < upTo; ++hashed) {
        const std::uint32_t h = HashAt(hashed);
        chain[hashed - chunkStart] = head[h];
        head[h] = std::int32_t(hashed - chunkStart);
    }
}

// The best copy at target position `i` (of at most `end - i` bytes), by
// score: the bits it saves against literals; none (score 0) when no copy pays.
ChunkCoder::Copy ChunkCoder::BestCopy(std::uint64_t i, std::uint64_t end)
{
    Copy best;
    const std::uint64_t left = end - i;
    auto consider = [&](bool history, std::uint64_t length, unsigned cost, std::uint64_t from, std::uint32_t d) {
        const long score = long(length) * LITERAL_COST - long(cost);
        if (length >= 3 && score > best.score)
            best = Copy{score, length, history, from, d};
    };
    const std::int64_t local = std::int64_t(i - chunkStart);
    for (unsigned k = 0; k < delta2::BASE_REPS; ++k) {
        const std::int64_t from = local + x.rep[k];
        if (from >= 0 && std::uint64_t(from) < baseSize) {
            const std::uint64_t n = Common(base + from, target + i, std::min<std::uint64_t>(left, baseSize - from));
            consider(false, n, 4 + LengthCost(n) + k, std::uint64_t(from), 0);
        }
    }
    for (unsigned k = 0; k < 2; ++k) {
        const std::uint32_t d = x.distance[k];
        if (d && d <= i - chunkStart) {
            const std::uint64_t n = Common(target + i - d, target + i, left);
            consider(true, n, 3 + LengthCost(n) + k, 0, d);
        }
    }
    if (baseSize && left >= 6) {
        const delta::Match m = delta::LongestMatch(base, baseSize, sa, target + i, std::size_t(left));
        const std::int64_t seek = std::int64_t(m.from) - local - x.rep[0];
        const std::uint64_t magnitude = std::uint64_t(seek < 0 ? -seek : seek);
        consider(false, m.length,
                 12 + 2 * BitLength(magnitude) + LengthCost(m.length)
                     + (magnitude > std::uint64_t(FAR) ? FAR_READ_COST : 0),
                 m.from, 0);
    }
    if (left >= 4) {
        Hash(i);
        std::int32_t candidate = head[HashAt(i)];
        for (unsigned depth = 0; candidate >= 0 && depth < CHAIN_DEPTH; ++depth) {
            const std::uint64_t from = chunkStart + std::uint64_t(candidate);
            const std::uint64_t n = Common(target + from, target + i, left);
            const std::uint32_t d = std::uint32_t(i - from);
            consider(true, n, 10 + 2 * BitLength(d) + LengthCost(n), 0, d);
            candidate = chain[candidate];
        }
    }
    return best;
}

// A greedy parse with one step of look-ahead: a copy waits a byte when the
// copy after that byte saves more than the byte costs.
void ChunkCoder::ParseNew(std::uint64_t at, std::uint64_t end)
{
    std::uint64_t literals = at;
    std::uint64_t i = at;
    Copy next = BestCopy(i, end);
    while (i < end) {
        const Copy copy = next;
        if (copy.score <= 0) {
            ++i;
            next = i < end ? BestCopy(i, end) : Copy();
            continue;
        }
        if (i + 1 < end) {
            next = BestCopy(i + 1, end);
            if (next.score > copy.score + LITERAL_COST) {
                ++i;
                continue;
            }
        }
        CodeLiterals(literals, i - literals);
        if (copy.history)
            CodeHistory(copy.length, copy.distance);
        else
            CodeBaseCopy(delta2::EXACT, i, copy.length, copy.from);
        i += copy.length;
        literals = i;
        next = i < end ? BestCopy(i, end) : Copy();
    }
    CodeLiterals(literals, end - literals);
}

// A run chunk: the base's `length` bytes at `from`.
DeltaChunk RunChunk(std::uint64_t from, std::uint32_t length)
{
    DeltaChunk chunk;
    chunk.plainLength = length;
    chunk.stored.push_back(1);
    for (int i = 0; i < 8; ++i)
        chunk.stored.push_back(static_cast<unsigned char>(from >> (8 * i)));
    return chunk;
}

// Codes the target's [start, end) in chunks of at most DELTA_MAX_PLAIN plain and DELTA_MAX_STORED stored bytes.
void CodeSpan(ChunkCoder& coder, std::uint64_t start, std::uint64_t end, std::vector<DeltaChunk>& chunks)
{
    std::vector<unsigned char> stored;
    while (start < end) {
        std::uint64_t length = std::min<std::uint64_t>(DELTA_MAX_PLAIN, end - start);
        for (;;) {
            coder.Code(start, start + length, stored);
            if (stored.size() <= DELTA_MAX_STORED)
                break;
            // Fewer plain bytes, as many as fit at this ratio, and a margin.
            length = std::max<std::uint64_t>(1, length * DELTA_MAX_STORED / stored.size() * 31 / 32);
        }
        chunks.push_back(DeltaChunk{std::uint32_t(length), stored});
        start += length;
    }
}

} // namespace

bool DeltaEncode2(const unsigned char* base, std::size_t baseSize, const unsigned char* target,
                  std::size_t targetSize, std::vector<DeltaChunk>& chunks)
{
    chunks.clear();
    if (baseSize > DELTA_MAX_BASE)
        return false;
    try {
        std::vector<std::int32_t> sa;
        if (baseSize)
            sa = delta::SuffixArray(base, std::int32_t(baseSize));
        const std::vector<Piece> pieces = PiecesOf(delta::FindOps(base, baseSize, sa, target, targetSize), base, target);
        ChunkCoder coder(base, baseSize, sa, target, pieces);
        std::uint64_t coded = 0;  // the target up to here is in chunks
        for (const Piece& piece : pieces) {
            if (piece.kind != PieceKind::Exact || piece.length < RUN_CHUNK_MIN)
                continue;
            CodeSpan(coder, coded, piece.at, chunks);
            for (std::uint64_t done = 0; done < piece.length;) {
                const std::uint64_t n = std::min(RUN_MAX, piece.length - done);
                chunks.push_back(RunChunk(piece.from + done, std::uint32_t(n)));
                done += n;
            }
            coded = piece.at + piece.length;
        }
        CodeSpan(coder, coded, targetSize, chunks);
        return true;
    } catch (const std::bad_alloc&) {
        chunks.clear();
        return false;
    }
}
