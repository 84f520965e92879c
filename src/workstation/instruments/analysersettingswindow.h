#pragma once

#include "analysers/analyserstore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTableWidget;

namespace exam {

class SpreadsheetExchange;
class WorkstationContext;

// 仪器设置: the analysers that examlink connects (name, protocol, serial line or TCP
// connection, character set) and each analyser's test codes mapped to an item's sub-item,
// with an optional factor and the unit. 导出 and 导入 exchange the chosen analyser's
// mappings with a workbook. examlink reads the settings again every ten seconds.
class AnalyserSettingsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AnalyserSettingsWindow(const WorkstationContext &context, QWidget *parent = nullptr);

private:
    void buildUi();
    QWidget *buildAnalyserForm();
    QWidget *buildMappings();
    void fillList(const QString &current = {});
    void showAnalyser(int row);
    void showConnection();
    void newAnalyser();
    void saveAnalyser();
    void removeAnalyser();
    void fillMappings();
    void showSubItems();
    void addMapping();
    void removeMapping();
    AnalyserConfig entered() const;
    QString chosenName() const;
    // Tells the store's failure; false then.
    bool succeeded(bool ok);

    const WorkstationContext &m_ctx;
    AnalyserStore m_store;
    QList<AnalyserConfig> m_analysers;
    QList<TestMapping> m_mappings;
    QList<std::pair<QString, QStringList>> m_items;

    QListWidget *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_protocol = nullptr;
    QComboBox *m_connection = nullptr;
    QComboBox *m_port = nullptr;
    QComboBox *m_baud = nullptr;
    QComboBox *m_dataBits = nullptr;
    QComboBox *m_stopBits = nullptr;
    QComboBox *m_parity = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_tcpPort = nullptr;
    QCheckBox *m_framed = nullptr;
    QComboBox *m_charset = nullptr;
    QCheckBox *m_enabled = nullptr;
    QList<QWidget *> m_serialFields;
    QList<QWidget *> m_tcpFields;

    QTableWidget *m_grid = nullptr;
    QLineEdit *m_code = nullptr;
    QComboBox *m_item = nullptr;
    QComboBox *m_subItem = nullptr;
    QLineEdit *m_factor = nullptr;
    QLineEdit *m_unit = nullptr;
    QList<QWidget *> m_mappingControls;
    SpreadsheetExchange *m_exchange = nullptr;
};

} // namespace exam
