#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ufw {

class DecryptViewController;

// Follows every change of the password field, so Decrypt is enabled exactly
// while the field holds at least one character.
class DecryptViewTextFieldDelegate final : public QObject {
    Q_OBJECT

public:
    explicit DecryptViewTextFieldDelegate(DecryptViewController* decryptViewController);
    void controlTextDidChange();

private:
    DecryptViewController* _decryptViewController;
};

// Content of the password popup: a password field (echo off), Cancel and
// Decrypt (the Return key presses Decrypt), and a caps-lock hint where the
// platform can tell. Decrypt emits decryptClicked() with the password's UTF-8
// bytes; Cancel (and Escape) emit cancelClicked().
class DecryptViewController final : public QObject {
    Q_OBJECT

public:
    explicit DecryptViewController(QObject* parent = nullptr);
    ~DecryptViewController() override;

    // The view (loaded from the "DecryptView" interface). Deleted with this
    // controller unless a window that holds it went first.
    [[nodiscard]] QWidget* view() const { return _view; }

    void makeTextFieldEmptyAndDisableDecryptButton();
    void giveFocusToPasswordTextField();
    void setProperEnableStatusForEncryptButton();
    void cancel();
    void decrypt();

    // For tests and the end-to-end hooks.
    [[nodiscard]] QLineEdit* passwordTextField() const { return _passwordTextField; }
    [[nodiscard]] QPushButton* decryptButton() const { return _decryptButton; }
    [[nodiscard]] QPushButton* cancelButton() const { return _cancelButton; }
    [[nodiscard]] QLabel* capsLockHint() const { return _capsLockHint; }

    // The file the password is for, shown above the field.
    void setFileName(const QString& fileName);
    [[nodiscard]] QString fileName() const;
    // A line under the field saying why the popup asks again (empty: none).
    void setErrorMessage(const QString& message);
    [[nodiscard]] QString errorMessage() const;
    [[nodiscard]] QLabel* errorLabel() const { return _errorLabel; }

    // Shows or hides the caps-lock hint (called from key events; public for tests).
    void setCapsLockOn(bool on);

signals:
    // Receivers copy what they keep before they return: the bytes are wiped then.
    void decryptClicked(const QByteArray& passwordData);
    void cancelClicked();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> _view;
    QLineEdit* _passwordTextField = nullptr;
    QPushButton* _decryptButton = nullptr;
    QPushButton* _cancelButton = nullptr;
    QLabel* _capsLockHint = nullptr;
    QLabel* _fileNameLabel = nullptr;
    QLabel* _errorLabel = nullptr;
    DecryptViewTextFieldDelegate* _textFieldDelegate = nullptr;
};

} // namespace ufw
