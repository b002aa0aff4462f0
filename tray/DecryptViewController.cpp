#include "DecryptViewController.h"

#include "InternalInconsistency.h"
#include "SecureBytes.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#ifdef UFW_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

#include <algorithm>

namespace ufw {

namespace {

// The X11 Lock modifier: set in the key state while caps lock is on.
constexpr quint32 kX11LockMask = 0x2;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Caps lock as the X server sees it now; empty when the platform cannot tell.
std::optional<bool> queryCapsLock()
{
#ifdef UFW_HAVE_XCB
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr), &std::free);
    if (!pointer) {
        return std::nullopt;
    }
    return (pointer->mask & XCB_MOD_MASK_LOCK) != 0;
#else
    return std::nullopt;
#endif
}

// The "DecryptView" interface: prompt, password field, caps-lock hint, buttons.
struct DecryptView {
    QWidget* view = nullptr;
    QLineEdit* passwordTextField = nullptr;
    QLabel* capsLockHint = nullptr;
    QLabel* fileNameLabel = nullptr;
    QLabel* errorLabel = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* decryptButton = nullptr;
};

DecryptView buildDecryptView()
{
    DecryptView ui;
    ui.view = new QWidget;
    ui.view->setObjectName(QStringLiteral("DecryptView"));
    auto* layout = new QVBoxLayout(ui.view);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(8);
    ui.fileNameLabel = new QLabel(ui.view);
    ui.fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    ui.fileNameLabel->setTextFormat(Qt::PlainText);
    QFont bold = ui.fileNameLabel->font();
    bold.setBold(true);
    ui.fileNameLabel->setFont(bold);
    ui.fileNameLabel->setVisible(false);
    layout->addWidget(ui.fileNameLabel);
    auto* prompt = new QLabel(DecryptViewController::tr("Enter the password:"), ui.view);
    layout->addWidget(prompt);
    ui.passwordTextField = new QLineEdit(ui.view);
    ui.passwordTextField->setObjectName(QStringLiteral("passwordTextField"));
    ui.passwordTextField->setEchoMode(QLineEdit::Password);
    ui.passwordTextField->setPlaceholderText(DecryptViewController::tr("Password"));
    ui.passwordTextField->setAccessibleName(DecryptViewController::tr("Password"));
    prompt->setBuddy(ui.passwordTextField);
    layout->addWidget(ui.passwordTextField);
    ui.errorLabel = new QLabel(ui.view);
    ui.errorLabel->setObjectName(QStringLiteral("errorLabel"));
    ui.errorLabel->setTextFormat(Qt::PlainText);
    ui.errorLabel->setWordWrap(true);
    QPalette errorColours = ui.errorLabel->palette();
    errorColours.setColor(QPalette::WindowText, QColor(0xb0, 0x10, 0x10));
    ui.errorLabel->setPalette(errorColours);
    ui.errorLabel->setVisible(false);
    layout->addWidget(ui.errorLabel);
    ui.capsLockHint = new QLabel(DecryptViewController::tr("Caps Lock is on"), ui.view);
    ui.capsLockHint->setObjectName(QStringLiteral("capsLockHint"));
    layout->addWidget(ui.capsLockHint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ui.cancelButton = new QPushButton(DecryptViewController::tr("Cancel"), ui.view);
    ui.cancelButton->setObjectName(QStringLiteral("cancelButton"));
    ui.cancelButton->setAutoDefault(false);
    buttons->addWidget(ui.cancelButton);
    ui.decryptButton = new QPushButton(DecryptViewController::tr("Decrypt"), ui.view);
    ui.decryptButton->setObjectName(QStringLiteral("decryptButton"));
    ui.decryptButton->setDefault(true);
    ui.decryptButton->setEnabled(false);
    buttons->addWidget(ui.decryptButton);
    layout->addLayout(buttons);
    // 280 points wide, wider when a larger font or a translation needs the room.
    ui.view->setFixedWidth(std::max(280, layout->totalMinimumSize().width()));
    return ui;
}

void wipe(QString& text)
{
    if (!text.isEmpty()) {
        cleanseMemory(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        cleanseMemory(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

} // namespace

DecryptViewTextFieldDelegate::DecryptViewTextFieldDelegate(DecryptViewController* decryptViewController)
    : QObject(decryptViewController)
    , _decryptViewController(decryptViewController)
{ }

void DecryptViewTextFieldDelegate::controlTextDidChange()
{
    _decryptViewController->setProperEnableStatusForEncryptButton();
}

DecryptViewController::DecryptViewController(QObject* parent)
    : QObject(parent)
{
    const DecryptView ui = buildDecryptView();
    _view = ui.view;
    _passwordTextField = ui.passwordTextField;
    _decryptButton = ui.decryptButton;
    _cancelButton = ui.cancelButton;
    _capsLockHint = ui.capsLockHint;
    _fileNameLabel = ui.fileNameLabel;
    _errorLabel = ui.errorLabel;
    _capsLockHint->setVisible(false);
    // The hint keeps its room so the popup does not change size under the arrow.
    QSizePolicy keepRoom = _capsLockHint->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    _capsLockHint->setSizePolicy(keepRoom);

    _textFieldDelegate = new DecryptViewTextFieldDelegate(this);
    connect(_passwordTextField, &QLineEdit::textChanged, _textFieldDelegate,
        &DecryptViewTextFieldDelegate::controlTextDidChange);
    connect(_passwordTextField, &QLineEdit::returnPressed, this, [this] {
        if (_decryptButton->isEnabled()) {
            _decryptButton->click();
        }
    });
    connect(_decryptButton, &QPushButton::clicked, this, &DecryptViewController::decrypt);
    connect(_cancelButton, &QPushButton::clicked, this, &DecryptViewController::cancel);
    _passwordTextField->installEventFilter(this);
    _view->installEventFilter(this);
    setProperEnableStatusForEncryptButton();
}

DecryptViewController::~DecryptViewController()
{
    if (_view) {
        _passwordTextField->clear();
        delete _view.data();
    }
}

void DecryptViewController::makeTextFieldEmptyAndDisableDecryptButton()
{
    _passwordTextField->clear();
    _decryptButton->setEnabled(false);
}

void DecryptViewController::giveFocusToPasswordTextField()
{
    _passwordTextField->setFocus(Qt::OtherFocusReason);
}

void DecryptViewController::setProperEnableStatusForEncryptButton()
{
    // Any character counts, spaces too.
    _decryptButton->setEnabled(!_passwordTextField->text().isEmpty());
}

void DecryptViewController::cancel()
{
    emit cancelClicked();
}

void DecryptViewController::decrypt()
{
    QString text = _passwordTextField->text();
    QByteArray passwordData = text.toUtf8();
    UFW_CHECK(!passwordData.isEmpty(), "non-empty expected");
    emit decryptClicked(passwordData);
    // The popup is gone by now; drop the field's copy so that our copies are the
    // only ones left, then wipe them.
    _passwordTextField->clear();
    wipe(text);
    wipe(passwordData);
}

void DecryptViewController::setFileName(const QString& fileName)
{
    _fileNameLabel->setText(fileName);
    _fileNameLabel->setToolTip(fileName);
    _fileNameLabel->setVisible(!fileName.isEmpty());
    _view->adjustSize();
}

QString DecryptViewController::fileName() const
{
    return _fileNameLabel->text();
}

void DecryptViewController::setErrorMessage(const QString& message)
{
    _errorLabel->setText(message);
    _errorLabel->setVisible(!message.isEmpty());
    _errorLabel->setAccessibleDescription(message);
    _view->adjustSize();
}

QString DecryptViewController::errorMessage() const
{
    return _errorLabel->text();
}

void DecryptViewController::setCapsLockOn(bool on)
{
    _capsLockHint->setVisible(on);
}

bool DecryptViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view && event->type() == QEvent::Show) {
        if (const auto capsLock = queryCapsLock()) {
            setCapsLockOn(*capsLock);
        }
    } else if (watched == _passwordTextField) {
        if (event->type() == QEvent::FocusIn) {
            if (const auto capsLock = queryCapsLock()) {
                setCapsLockOn(*capsLock);
            }
        } else if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && onX11()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_CapsLock) {
                // The state carried by the caps lock key's own events is the one
                // before it: ask the server for the state after it.
                if (const auto capsLock = queryCapsLock()) {
                    setCapsLockOn(*capsLock);
                }
            } else {
                setCapsLockOn((key->nativeModifiers() & kX11LockMask) != 0);
            }
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            _cancelButton->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ufw
