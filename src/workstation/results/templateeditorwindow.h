#pragma once

#include "workstation/core/workstationcontext.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace exam {

// X光影像范本 / B超影像范本 (caption strip "范本编辑"): edits the current findings template
// file. A 放射科 or B超室 operator edits the department's default file; only the operator
// named "系统管理员" may open another file under "范本".
class TemplateEditorWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TemplateEditorWindow(const WorkstationContext &context, QWidget *parent = nullptr);

private:
    void openTemplate();
    void save();

    WorkstationContext m_ctx;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_openButton = nullptr;
};

} // namespace exam
