// A screen's note line: the outcome of what was just done, told once, a confirmation passing.
#include "note_line.h"

#include "accessibility.h"

#include <QLabel>
#include <QTimer>

using namespace Qt::StringLiterals;

void showNote(QLabel* line, const QString& text, NoteKind kind) {
    line->setText(text);
    line->setAccessibleName(text);
    line->show();
    announce(line);
    // One timer per line, so that a later note is not hidden by an earlier one's time.
    auto* timer = line->findChild<QTimer*>(u"noteTimer"_s, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(line);
        timer->setObjectName(u"noteTimer"_s);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, line, &QLabel::hide);
    }
    if (kind == NoteKind::Confirmation)
        timer->start(confirmationShown);
    else
        timer->stop();
}
