#include "answer_cache.h"

#include "answer_coding.h"

namespace {

// Questions of names no test has are answered too (with an empty list); past this many answers of
// one revision nothing more is kept, so that asking for random names cannot fill the memory.
constexpr qsizetype maxKeptPerRevision = 4096;

} // namespace

std::optional<QByteArray>
AnswerCache::answer(Kind kind, qint64 revision, const QString& key, AnswerCoding coding,
                    GzipEffort effort, const std::function<std::optional<QByteArray>()>& build) {
    Kept kept = find(kind, revision, key);
    const bool plainKept = !kept.plain.isEmpty();
    if (!plainKept) {
        std::optional<QByteArray> built = build();
        if (!built)
            return std::nullopt;
        kept.plain = std::move(*built);
    }
    if (coding == AnswerCoding::Identity) {
        if (!plainKept)
            keep(kind, revision, key, kept);
        return kept.plain;
    }
    if (kept.gzipped.isEmpty()) {
        kept.gzipped = gzipped(kept.plain, effort);
        keep(kind, revision, key, kept);
    }
    return kept.gzipped;
}

AnswerCache::Kept AnswerCache::find(Kind kind, qint64 revision, const QString& key) {
    const std::lock_guard lock(m_lock);
    const Shelf& shelf = m_shelves[int(kind)];
    return shelf.revision == revision ? shelf.answers.value(key) : Kept{};
}

void AnswerCache::keep(Kind kind, qint64 revision, const QString& key, const Kept& kept) {
    const std::lock_guard lock(m_lock);
    Shelf& shelf = m_shelves[int(kind)];
    // A thread that read its revision before another thread's newer one does not bring back what
    // that change has made old.
    if (revision < shelf.revision)
        return;
    if (revision > shelf.revision) {
        shelf.answers.clear();
        shelf.revision = revision;
    }
    if (!shelf.answers.contains(key) && shelf.answers.size() >= maxKeptPerRevision)
        return;
    Kept& place = shelf.answers[key];
    if (place.plain.isEmpty())
        place.plain = kept.plain;
    if (place.gzipped.isEmpty())
        place.gzipped = kept.gzipped;
}
