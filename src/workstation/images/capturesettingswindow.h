#pragma once

#include "workstation/core/workstationcontext.h"

#include <QDialog>

class QComboBox;

namespace exam {

class FrameSource;

// 截图设置: lists the video sources (搜索来源) and keeps the chosen one's number (保存 →
// SPNY/SPNY of "vozod.ini").
class CaptureSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    CaptureSettingsWindow(const WorkstationContext &context, FrameSource &source,
                          QWidget *parent = nullptr);

private:
    void searchSources();
    void save();

    WorkstationContext m_ctx;
    FrameSource &m_source;
    QComboBox *m_sources = nullptr;
};

} // namespace exam
