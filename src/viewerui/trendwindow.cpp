/*
 * Builds the trend dialog: a table view over a TrendTableModel made from the patient's trend, and
 * below it in a splitter a chart view with a note label. Each change of the table's current row
 * rebuilds chart and note through showChart. The constructor selects row 0, or shows the empty
 * chart when there are no rows.
 */
#include "viewerui/trendwindow.h"

#include "platform/windows1250.h"
#include "viewerui/trendchart.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QVBoxLayout>
#include <memory>

TrendWindow::TrendWindow(const Viewer::TreeNode& patient, QWidget* parent)
    : QDialog(parent), tvTrend(new QTableView(this)), chvTrend(new QChartView(this)),
      lblUncharted(new QLabel(this)),
      m_model(new Viewer::TrendTableModel(Viewer::BuildTrend(patient), this))
{
    setObjectName(QStringLiteral("frmTrend"));
    setWindowTitle(QStringLiteral("Vývoj výsledků - ") + Platform::fromWindows1250(patient.text()));
    resize(900, 640);

    tvTrend->setObjectName(QStringLiteral("tvTrend"));
    tvTrend->setModel(m_model);
    tvTrend->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvTrend->setSelectionMode(QAbstractItemView::SingleSelection);
    tvTrend->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTrend->resizeColumnsToContents();
    chvTrend->setObjectName(QStringLiteral("chvTrend"));
    chvTrend->setRenderHint(QPainter::Antialiasing);
    lblUncharted->setObjectName(QStringLiteral("lblUncharted"));
    lblUncharted->setWordWrap(true);
    // A value such as "<0.5" shows as written.
    lblUncharted->setTextFormat(Qt::PlainText);

    auto* chartPane = new QWidget(this);
    auto* chartLayout = new QVBoxLayout(chartPane);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(chvTrend, 1);
    chartLayout->addWidget(lblUncharted);
    auto* panes = new QSplitter(Qt::Vertical, this);
    panes->addWidget(tvTrend);
    panes->addWidget(chartPane);
    // The chart pane gets twice the stretch of the table when the splitter grows.
    panes->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panes);

    // Connected before selectRow(0), so that selecting the first row already shows its chart.
    connect(tvTrend->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showChart(current.row()); });
    if (m_model->rowCount() > 0)
        tvTrend->selectRow(0);
    else
        showChart(-1);
}

void TrendWindow::showChart(int row)
{
    const Viewer::Trend& trend = m_model->trend();
    // A negative row, as with an invalid current index, becomes rows.size(), which makeTrendChart
    // takes as no row: no title and no unit.
    const std::size_t at = row < 0 ? trend.rows.size() : std::size_t(row);
    // The view owns the chart it is given and gives up the one it showed before.
    const std::unique_ptr<QChart> previous(chvTrend->chart());
    chvTrend->setChart(Viewer::makeTrendChart(trend, at).release());
    const QString uncharted = Viewer::unchartedText(Viewer::chartData(trend, at));
    lblUncharted->setText(uncharted.isEmpty() ? QString()
                                              : QStringLiteral("Mimo graf: ") + uncharted);
}
