#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace exam {

// The operators' manual (docs/manual, built into the programs as resources): its chapters
// in reading order, their text, a search over them, and the chapter that tells about a
// window (F1).
namespace HelpManual {

struct Chapter
{
    QString file;  // "results.md"
    QString title; // the chapter's first heading
};

QList<Chapter> chapters();
// The Markdown of a chapter; empty when there is none.
QString text(const QString &file);
// The chapters whose text holds `words` (every word, case ignored), in reading order.
QStringList search(const QString &words);
// The chapter about a window, by its class ("exam::ResultEntryWindow"); the contents for
// a window the manual does not name.
QString chapterForWindow(const QString &className);

} // namespace HelpManual

} // namespace exam
