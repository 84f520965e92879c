/*
 * Builds the single help window and the application-wide F1 hook. open creates the window on
 * demand and keeps it in a guarded pointer that clears when the window deletes itself on close.
 * The F1 filter turns a key press in any other window into open with that window's chapter.
 * searchChanged rebuilds the chapter list from the search. showChapter loads a chapter's Markdown,
 * keeps the list selection in step and marks the searched words. m_current is the chapter shown,
 * and it survives a rebuilt list.
 */
#include "workstation/administration/helpwindow.h"

#include "workstation/administration/helpmanual.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

QPointer<HelpWindow> &theWindow()
{
    // The QPointer becomes null once the window is deleted, so the next open makes a new one.
    static QPointer<HelpWindow> window;
    return window;
}

// F1 anywhere: the chapter of the active window (the help window itself excepted).
class F1Filter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1 && watched->isWidgetType()) {
            // The watched object may be any child widget; its top-level window decides the
            // chapter.
            QWidget *window = static_cast<QWidget *>(watched)->window();
            // F1 inside the help window itself passes on and does not reopen it.
            if (!qobject_cast<HelpWindow *>(window)) {
                HelpWindow::open(HelpManual::chapterForWindow(
                    QString::fromLatin1(window->metaObject()->className())));
                // Consuming the key keeps F1 from also reaching the focused widget.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlag(Qt::Window);
    setObjectName(u"帮助"_s);
    setWindowTitle(u"帮助"_s);
    auto *layout = new QVBoxLayout(this);
    auto *searchRow = new QHBoxLayout;
    auto *searchLabel = new QLabel(u"搜索："_s, this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"编辑框搜索"_s);
    m_search->setAccessibleName(u"搜索手册"_s);
    m_search->setClearButtonEnabled(true);
    searchLabel->setBuddy(m_search);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_search, 1);
    layout->addLayout(searchRow);

    auto *splitter = new QSplitter(this);
    m_chapters = new QListWidget(splitter);
    m_chapters->setObjectName(u"列表章节"_s);
    m_chapters->setAccessibleName(u"章节"_s);
    m_page = new QTextBrowser(splitter);
    m_page->setObjectName(u"文本帮助"_s);
    m_page->setAccessibleName(u"帮助内容"_s);
    // With open links off, clicking a link does not navigate the browser; it only emits
    // anchorClicked.
    m_page->setOpenLinks(false);
    // The chapters' pictures ("images/…") are resources beside them.
    m_page->setSearchPaths({u":/manual"_s});
    splitter->addWidget(m_chapters);
    splitter->addWidget(m_page);
    // The page gets three times the chapter list's share of extra width.
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({200, 680});
    layout->addWidget(splitter, 1);

    connect(m_search, &QLineEdit::textChanged, this, &HelpWindow::searchChanged);
    connect(m_chapters, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // A null item shows nothing.
        if (item)
            showChapter(item->data(Qt::UserRole).toString());
    });
    // The first fill selects and shows the first chapter, since m_current is still empty.
    searchChanged();
    resize(900, 620);
}

void HelpWindow::searchChanged()
{
    const QString words = m_search->text().simplified();
    const QStringList found = HelpManual::search(words);
    // Blocking the list's signals stops clear and setCurrentItem from calling showChapter while
    // the list is rebuilt.
    const QSignalBlocker block(m_chapters);
    m_chapters->clear();
    for (const HelpManual::Chapter &c : HelpManual::chapters()) {
        // With no words every chapter is listed; otherwise only those search found, still in
        // reading order.
        if (!words.isEmpty() && !found.contains(c.file))
            continue;
        auto *item = new QListWidgetItem(c.title, m_chapters);
        item->setData(Qt::UserRole, c.file);
        if (c.file == m_current)
            m_chapters->setCurrentItem(item);
    }
    // If the current chapter is not listed, the first listed one is shown. Otherwise, with words
    // entered, the current chapter is shown again so the marks follow the new words.
    if (!m_chapters->currentItem() && m_chapters->count() > 0) {
        m_chapters->setCurrentRow(0);
        // The blocker still holds here, so the chapter has to be shown by hand.
        showChapter(m_chapters->item(0)->data(Qt::UserRole).toString());
    } else if (!words.isEmpty()) {
        showChapter(m_current);
    }
}

void HelpWindow::showChapter(const QString &file)
{
    const QString body = HelpManual::text(file);
    // An unknown or unreadable chapter leaves the page and m_current unchanged.
    if (body.isEmpty())
        return;
    m_current = file;
    m_page->setMarkdown(body);
    for (int i = 0; i < m_chapters->count(); ++i) {
        if (m_chapters->item(i)->data(Qt::UserRole).toString() == file) {
            // Selecting the row under a blocker keeps the list in step without calling showChapter
            // again.
            const QSignalBlocker block(m_chapters);
            m_chapters->setCurrentRow(i);
        }
    }
    // The first place of each searched word, marked.
    QList<QTextEdit::ExtraSelection> marks;
    for (const QString &word : m_search->text().simplified().split(u' ', Qt::SkipEmptyParts)) {
        // Without flags, find ignores case, and each later search starts after the previous match,
        // so every occurrence of the word gets a mark.
        QTextCursor at = m_page->document()->find(word);
        while (!at.isNull()) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = at;
            mark.format.setBackground(QColor(255, 230, 120));
            marks << mark;
            at = m_page->document()->find(word, at);
        }
    }
    m_page->setExtraSelections(marks);
}

HelpWindow *HelpWindow::open(const QString &file)
{
    QPointer<HelpWindow> &window = theWindow();
    if (!window) {
        // Made without a parent so it is a top-level window of its own; WA_DeleteOnClose frees it
        // on close, which nulls the guarded pointer.
        window = new HelpWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // An empty name shows the contents page, index.md.
    window->showChapter(file.isEmpty() ? u"index.md"_s : file);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void HelpWindow::installF1()
{
    // The filter is parented to the application, which owns it; installed on qApp, it sees the key
    // presses of every object.
    qApp->installEventFilter(new F1Filter(qApp));
}

} // namespace exam
