// Shows the trend window of one patient of a directory's received files until it is closed:
// what scripts/screenshots photographs. Usage: lumo_trend_preview DIR PATIENT
#include "viewer/patientsearch.h"
#include "viewer/viewerreader.h"
#include "viewerui/trendwindow.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: lumo_trend_preview DIR PATIENT\n", stderr);
        return 64;
    }
    Viewer::PatientTree tree;
    Viewer::TViewerReader reader(tree);
    reader.LoadFiles(arguments[1], 0);
    const auto patients = Viewer::findPatients(tree, arguments[2]);
    if (patients.size() != 1) {
        std::fputs("lumo_trend_preview: PATIENT must name one patient\n", stderr);
        return 65;
    }
    TrendWindow window(*patients.front());
    window.show();
    return application.exec();
}
