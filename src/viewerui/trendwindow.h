// The window "Vývoj výsledků": a patient's results over time as a table (tvTrend) of
// analytes by report date, and below it the chart (chvTrend) of the analyte selected in the
// table, with the values the chart cannot place listed under it (lblUncharted).
#pragma once

#include "viewer/trend.h"
#include "viewerui/trendtablemodel.h"

#include <QChartView>
#include <QDialog>
#include <QLabel>
#include <QTableView>

class TrendWindow : public QDialog {
public:
    // Shows the trend of `patient`, a patient node (level 0) that outlives the window.
    explicit TrendWindow(const Viewer::TreeNode& patient, QWidget* parent = nullptr);

    QTableView* tvTrend;
    QChartView* chvTrend;
    QLabel* lblUncharted;

    // Shows the chart of `row` of the table.
    void showChart(int row);

private:
    Viewer::TrendTableModel* m_model;
};
