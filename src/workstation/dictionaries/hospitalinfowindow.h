#pragma once

#include "workstation/core/workstationcontext.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace exam {

// 医院名称及信息 (menus 医院名称 and 医院信息): the hospital's name, its logo and the two
// information lines that reports print.
class HospitalInfoWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HospitalInfoWindow(const WorkstationContext &context, QWidget *parent = nullptr);

    // The open dialog's filter: every picture format that can be shown.
    static QString logoFilter();

private:
    void chooseLogo();
    void showLogo();
    void save();

    WorkstationContext m_ctx;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_logo = nullptr;
    QLabel *m_picture = nullptr;
    QLineEdit *m_information = nullptr;
    QLineEdit *m_hospitalText = nullptr;
    QCheckBox *m_reviewRequired = nullptr; // 报告需审核
};

} // namespace exam
