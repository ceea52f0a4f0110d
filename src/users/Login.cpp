#include "users/Login.h"

#include "app/Session.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

Login::Login(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"Login"_s);
    setWindowTitle(u"ZARN v2.1 - Login"_s);
}

void installSignIn()
{
    sessionHooks().showSignIn = [] { showSignIn(); };
}

void showSignIn()
{
    auto* login = new Login;
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
}

} // namespace zarn
