#pragma once

#include <QWidget>

namespace exam {

class WorkstationContext;

// 关于: the product, versions, database, site folder and the libraries' licences.
class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AboutWindow(const WorkstationContext &context, QWidget *parent = nullptr);
};

} // namespace exam
