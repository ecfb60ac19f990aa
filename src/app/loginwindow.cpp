#include "app/loginwindow.h"

#include "platform/windows1250.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TfrLogin::TfrLogin(Settings::TLumoMailSetup& setup, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_setup(setup)
{
    setWindowTitle(QString::fromUtf8("Přihlášení"));

    showWarning = [this](const QString& text) {
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), text);
    };

    lblHeslo = new QLabel(QString::fromUtf8("Heslo"), this);
    lblHeslo->setObjectName(QStringLiteral("lblHeslo"));
    txtHeslo = new QLineEdit(this);
    txtHeslo->setObjectName(QStringLiteral("txtHeslo"));
    txtHeslo->setEchoMode(QLineEdit::Password);
    // Styles mask passwords with their own character (often a bullet); this window shows "*".
    txtHeslo->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    lblHeslo->setBuddy(txtHeslo);
    btnLogin = new QPushButton(QString::fromUtf8("Přihlásit"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setDefault(true);

    auto* entryRow = new QHBoxLayout;
    entryRow->addWidget(lblHeslo);
    entryRow->addWidget(txtHeslo, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(btnLogin);
    buttonRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(entryRow);
    layout->addLayout(buttonRow);
    txtHeslo->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('*')) * 24);
    txtHeslo->setFocus();

    connect(btnLogin, &QPushButton::clicked, this, &TfrLogin::btnLoginClick);
}

void TfrLogin::btnLoginClick()
{
    if (txtHeslo->text().isEmpty()) {
        showWarning(QString::fromUtf8("Heslo je prázdné."));
        return;
    }
    m_setup.ID = Platform::toWindows1250(txtHeslo->text());
    accept();
}
