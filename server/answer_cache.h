#pragma once

// The list answers kept serialised, plain and in gzip, until the database's revision of what they
// show moves on; one cache for every thread of the server.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

enum class AnswerCoding;
enum class GzipEffort;

// A read takes the kept bytes by reference (QByteArray shares them, and the socket's buffer keeps
// the same share), so a thousand readers of one list cost one serialisation and no copy. Building
// runs outside the lock: two threads that miss at once both build, and the first stored stays.
class AnswerCache final {
    Q_DISABLE_COPY_MOVE(AnswerCache)

public:
    enum class Kind { TestList, Questions, Grades };

    AnswerCache() = default;

    // The answer of key (a test's tableName for its questions, empty for the lists) at the
    // revision the caller read before anything else, in coding; made by build when none is kept.
    // Nothing when build fails.
    std::optional<QByteArray> answer(Kind kind, qint64 revision, const QString& key,
                                     AnswerCoding coding, GzipEffort effort,
                                     const std::function<std::optional<QByteArray>()>& build);

private:
    struct Kept {
        QByteArray plain;
        QByteArray gzipped;
    };
    // The answers of one kind, all of one revision.
    struct Shelf {
        qint64 revision = -1;
        QHash<QString, Kept> answers;
    };

    Kept find(Kind kind, qint64 revision, const QString& key);
    void keep(Kind kind, qint64 revision, const QString& key, const Kept& kept);

    std::mutex m_lock;
    Shelf m_shelves[3];
};
