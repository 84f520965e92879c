#pragma once

#include <QObject>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace exam {

// 帮助: the chapters on the left, the chapter on the right, a search above; the words
// searched are marked in the chapter shown.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);

    void showChapter(const QString &file);
    QString currentChapter() const { return m_current; }

    // The one help window of the program, made when first asked for, showing the chapter.
    static HelpWindow *open(const QString &file);
    // F1 in any window of the program opens the chapter about it.
    static void installF1();

private:
    void searchChanged();

    QLineEdit *m_search;
    QListWidget *m_chapters;
    QTextBrowser *m_page;
    QString m_current;
};

} // namespace exam
