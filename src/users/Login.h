#pragma once

#include <QWidget>

namespace zarn {

// The sign-in form.
class Login final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Login)

public:
    explicit Login(QWidget* parent = nullptr);
};

// Installs the way back to the sign-in form (used by log-off).
void installSignIn();

// Loads the sign-in form and shows it.
void showSignIn();

} // namespace zarn
