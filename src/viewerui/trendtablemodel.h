// A patient's trend as a table model: one row per analyte, one column per report, each value
// in the transcript's colour of its mark.
#pragma once

#include "viewer/trend.h"

#include <QAbstractTableModel>

namespace Viewer {

class TrendTableModel : public QAbstractTableModel {
public:
    explicit TrendTableModel(Trend trend, QObject* parent = nullptr);

    [[nodiscard]] const Trend& trend() const { return m_trend; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    // Display: the value with " H" or " L"; foreground: the mark's colour; tool tip: the
    // reference range.
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Report captions across, row captions down.
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

private:
    Trend m_trend;
};

} // namespace Viewer
