#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumo Mail"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("LumoMail (01.009)"));
    window.show();
    return application.exec();
}
