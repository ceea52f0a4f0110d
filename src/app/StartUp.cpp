/*
 * Fixes the installation's folders and makes sure the superuser password file exists before
 * sign-in. An existing regular file leads straight to sign-in. Anything else at that path, short
 * of absence, is reported and ends the program. Absence starts a first-run loop that asks for the
 * password twice, hashes it and stores it through the user registry.
 */
#include "app/StartUp.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/SignedIn.h"
#include "store/FileAccess.h"
#include "users/UserRegistry.h"

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

StartUpResult startUp(const QString& dataPath, const QString& assetPath)
{
    // An empty asset path uses the data folder for both.
    setInstallation(Installation::at(dataPath, assetPath.isEmpty() ? dataPath : assetPath));

    const QString setFile = installation().superuserFile;
    // Something at the name that is not a plain file (a pipe would hang
    // the start) is said, and the program ends.
    if (const OpenedFile set = openRegularFile(setFile); set.ok()) {
        ::close(set.fd);
        return StartUpResult::ShowSignIn;
    } else if (!set.missing) {
        platform().dialogs->messageBox(set.error, u"Error"_s, MsgStyle::Critical);
        return StartUpResult::Quit;
    }

    // First run: a superuser password guards the removal of accounts. It
    // is typed twice, as an account's password is.
    for (;;) {
        const auto answer = platform().dialogs->inputBox(
            u"This is your first time running ZARN, please enter  a superuser password you would like to use: "_s
                u"\n\nIt is asked for before an account is removed or given a new password, so keep it safe."_s,
            u"Superuser Password"_s, InputEcho::Password);
        // A cancelled dialog returns no value, unlike an empty entry, which is reported and asked
        // again.
        if (!answer)
            return StartUpResult::Quit; // Cancel: nothing written, asked again next time
        if (answer->isEmpty()) {
            platform().dialogs->messageBox(u"The superuser password may not be empty."_s,
                                           u"Error"_s, MsgStyle::Critical);
            continue;
        }
        const auto again = platform().dialogs->inputBox(u"Please verify the same superuser password."_s,
                                                        u"Superuser Password Verification"_s, InputEcho::Password);
        if (!again)
            return StartUpResult::Quit;
        if (*again != *answer) {
            platform().dialogs->messageBox(u"Passwords do not match, please re-enter."_s, u"Error"_s,
                                           MsgStyle::Critical);
            continue;
        }
        // An empty field from storedPasswordField is treated as a hashing failure, so nothing is
        // stored and the program quits.
        const QByteArray field = storedPasswordField(*answer);
        const Status written = field.isEmpty()
                                   ? Status::failure(u"The password could not be hashed."_s)
                                   : userRegistry().storeSuperuserField(field);
        if (!written.ok()) {
            platform().dialogs->messageBox(
                u"The superuser password could not be stored in \"zarn.set\": %1"_s.arg(written.message()),
                u"Error"_s, MsgStyle::Critical);
            return StartUpResult::Quit;
        }
        return StartUpResult::ShowSignIn;
    }
}

} // namespace zarn
