#pragma once

#include "sequence_plan.h"

#include <QList>
#include <QString>

// The one file the client keeps, and only while a change of several requests is unfinished:
// the plans of those changes, so that a program closed, killed or cut off half-way can finish
// them at its next start. Written whole through a temporary file and a rename, readable by its
// owner alone (it may hold answer keys); removed when no plan is left.
class JobJournal final {
public:
    explicit JobJournal(QString path);

    const QString& path() const { return m_path; }
    // The plans written last; none from a file that is missing or not a journal.
    QList<SequencePlan> read() const;
    // False when the file could not be written; the plans on disk are then the previous ones.
    bool write(const QList<SequencePlan>& plans) const;

private:
    QString m_path;
};
