/*
 * Out-of-line helpers for the window tests: signing in to the legacy fixture as alice, and
 * checking a read-failure message on the error panel.
 */
#include "FormFixture.h"

#include "app/AppState.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn::testing {

void EnvFixture::useLegacyAlice()
{
    m_env->copyFixture(u"legacy-install"_s);
    m_env->signIn(u"alice"_s);
}

void expectReadError(const QString& prefix, const QString& fileName)
{
    QVERIFY2(errorPanel(), "no error panel");
    const QString message = errorPanel()->message();
    const QString expected = prefix + u"Cannot read "_s + fileName + u": "_s;
    QVERIFY2(message.startsWith(expected), qPrintable(message));
    // Text must follow the ": ", so an empty reason fails.
    QVERIFY2(message.size() > expected.size(), "the reason is missing");
    QCOMPARE(statusText(), Caption::Error);
}

} // namespace zarn::testing
