#pragma once

#include "workstation/core/workstationcontext.h"
#include "workstation/dictionaries/wordlist.h"

#include <QWidget>

class QLineEdit;
class QTableWidget;

namespace exam {

// What tells the specimen types window from the result methods window.
struct WordListForm
{
    QString heading; // the window's heading, also its objectName
    QString table;
    QString field;
    QString gridName;
    QString columnTitle; // the grid's second column
    QString editName;
    QString editLabel;

    static WordListForm specimenTypes(); // 检查标本: 标本类型.标本类型
    static WordListForm resultMethods(); // 结果方式: 结果方式.结果
};

// 检查标本 and 结果方式: a grid of the words with their running numbers, an edit box, and
// 新增, 保存 and 删除.
class WordListWindow : public QWidget
{
    Q_OBJECT
public:
    WordListWindow(const WorkstationContext &context, const WordListForm &form,
                   QWidget *parent = nullptr);

private:
    void fillList();
    void chooseRow(int row);
    void newWord();
    void save();
    void remove();

    WorkstationContext m_ctx;
    WordList m_words;
    bool m_adding = false;
    int m_position = -1; // the row chosen in the grid

    QTableWidget *m_grid = nullptr;
    QLineEdit *m_edit = nullptr;
};

} // namespace exam
