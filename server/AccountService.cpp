/*
 * Runs sign-up and sign-in by password, mailed code or outside identity over a database, and hands
 * out sessions and tokens. A step that cannot finish at once leaves a challenge row whose id goes
 * back to the caller; verifyCode later redeems that row and resendCode renews it. signUp and
 * signIn first pass the attempt limits (admitAttempt) and the mail limits (mailHeldBack), and
 * countMail or countAnswer charges the latter once an answer is settled. Both are coroutines that
 * hash on a thread pool, so after their co_await they test m_lifetime before touching a member.
 * Their branches for known and unknown addresses answer alike, so a change to one branch needs its
 * match in the other.
 */
#include "server/AccountService.h"

#include "platform/Clock.h"
#include "server/BackendError.h"
#include "server/Identity.h"
#include "server/Mailer.h"
#include "server/PasswordHasher.h"
#include "server/SecureRandom.h"
#include "server/ServerDatabase.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace {
// The purposes are stored in account_challenges and matched again on lookup, so changing a text
// would leave the open challenges of that purpose unfindable.
const QString signUpPurpose = QStringLiteral("sign_up");
const QString signInPurpose = QStringLiteral("sign_in");
const QString linkPurpose = QStringLiteral("link");

const QString unreadableRequest = QStringLiteral("The request could not be read.");
const QString invalidEmail = QStringLiteral("Enter a valid e-mail address.");
const QString shortPassword = QStringLiteral("The password must have at least 8 characters.");
const QString longPassword = QStringLiteral("The password is too long.");
// Shared by an unknown address, an account without a password and a wrong password, so the text
// does not tell them apart.
const QString wrongCredentials = QStringLiteral("Incorrect e-mail address or password.");
const QString incorrectCode = QStringLiteral("Incorrect code.");
const QString expiredCode = QStringLiteral("The code has expired. Request a new code.");
const QString spentCode = QStringLiteral("Too many incorrect codes. Request a new code.");
const QString unknownVerification = QStringLiteral("This verification has ended. Start again.");
const QString tooManyAttempts = QStringLiteral("Too many attempts. Try again in a few minutes.");
/// A sign-in refused by the limits on attempts: said as such, so that no one takes it for a wrong password.
const QString tooManySignIns =
    QStringLiteral("Too many sign-in attempts. The password was not checked; try again in a few minutes.");
const QString sessionEnded = QStringLiteral("The session has ended. Sign in again.");
const QString noAccount = QStringLiteral("No account for this token.");
const QString noVerifiedEmail = QStringLiteral("The sign-in provider did not vouch for an e-mail address.");
// Thrown inside a BackendError by a coroutine that resumes after its service was destroyed; as a
// constant of the namespace it can still be read then.
const QString shuttingDown = QStringLiteral("The server is shutting down.");
const QString linkRequired = QStringLiteral("This e-mail address already has a Folivo account. To use this sign-in with "
                                            "it, enter the code sent to the address, or sign in with your password "
                                            "and link it there.");
const QString notAuthenticated = QStringLiteral("Not authenticated");
const QString otherAccount = QStringLiteral("This sign-in belongs to another account.");
const QString busy = QStringLiteral("The server is busy. Try again in a moment.");
const QString mailHeldBackText = QStringLiteral("Too many codes have been sent to this address. New ones can be sent "
                                                "after %1.");

// Each refusal carries its text under "error", beside the HTTP status.
AccountReply failure(int status, const QString &message)
{
    return {status, QJsonObject{{QStringLiteral("error"), message}}};
}

// Milliseconds since the epoch, the unit of the times this code writes to the database. Limits
// added to it must be in milliseconds too, while token times are counted in seconds.
qint64 nowMs()
{
    return Clock::current().now().toMSecsSinceEpoch();
}

// A missing key or a value that is not a string gives an empty text, so {"code": 123456} with a
// bare number reads as no code at all. Callers therefore test for empty, not for presence.
QString text(const QJsonObject &request, const QString &key)
{
    return request.value(key).toString();
}

/// A name part as stored: without surrounding blanks, at most 100 characters.
QString namePart(const QString &name)
{
    // Trimming comes before cutting, so leading blanks do not use up the 100 characters.
    return name.trimmed().left(100);
}

/// The text as stored in a NOT NULL column: a null QString binds as NULL.
QString stored(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Hashing the challenge id along with the code gives the same six digits a different hash in each
// challenge. The id must therefore exist before the code is made, and a stored hash cannot be
// moved to another row.
QString codeHash(const QString &challengeId, const QString &code)
{
    return SecureRandom::sha256Hex(challengeId + QLatin1Char(':') + code);
}

/// The password's hash; none when the memory for it cannot be had.
std::optional<QString> hashOrNone(const QString &password)
{
    // Runs on a pool thread. The exception is turned into an empty result here, and signUp raises
    // its own error from that once it is back and knows that the service still lives.
    try {
        return PasswordHasher::hash(password);
    } catch (const BackendError &) {
        return std::nullopt;
    }
}

// The ten minutes are fixed text, while the expiry itself comes from m_limits.codeLifetime; the
// two have to be changed together.
MailMessage codeMessage(const QString &email, const QString &code)
{
    return {email, QStringLiteral("Your Folivo verification code"),
            QStringLiteral("Your verification code is %1\r\n\r\nIt is valid for "
                           "10 minutes. If you did not ask "
                           "for it, you can ignore this message.\r\n")
                .arg(code)};
}

/// The answer of a sign-up whose code is on its way. Built outside the coroutines: g++ 12 cannot keep a braced
/// list's array in a coroutine frame.
AccountReply needsCode(const QString &signUpId)
{
    return {200,
            {{QStringLiteral("status"), QStringLiteral("needs_email_code")}, {QStringLiteral("signUpId"), signUpId}}};
}

// Given for a right password that still needs a code and, past the limits, for a wrong one too.
// Nothing in the body may depend on which of the two it was.
AccountReply needsSecondFactor(const QString &signInId)
{
    return {200,
            {{QStringLiteral("status"), QStringLiteral("needs_second_factor")}, {QStringLiteral("signInId"), signInId}}};
}

MailMessage linkMessage(const QString &email, const QString &code)
{
    return {email, QStringLiteral("Link a sign-in to your Folivo account"),
            QStringLiteral("Someone is signing in to your Folivo account with an outside sign-in provider. If it is "
                           "you, enter the code below in the application to link that sign-in to your account.\r\n\r\n"
                           "Your code is %1\r\n\r\n"
                           "It is valid for 10 minutes. If it is not you, ignore this message: nothing is linked "
                           "without the code.\r\n")
                .arg(code)};
}

// Mailed in place of a code when a sign-up names a taken address: the owner learns of it by mail,
// while the HTTP answer stays that of a new address.
MailMessage existingAccountMessage(const QString &email)
{
    return {email, QStringLiteral("Your Folivo account"),
            QStringLiteral("Someone asked to create a Folivo account with this "
                           "address, which already has one. "
                           "Sign in instead; if it was not you, you can ignore "
                           "this message.\r\n")};
}
} // namespace

// One row of account_challenges. challenge() fills it by position, so the order of the fields must
// match the columns of its SELECT.
struct AccountService::Challenge
{
    QString id;
    QString email;
    // Empty for a sign-up, which has no account yet, and for a sign-in whose password was wrong.
    QString userId;
    // Set for a sign-up of a free address. Empty for a sign-up of a taken one, which is how
    // resendCode knows to send the notice instead of a code.
    QString passwordHash;
    QString firstName;
    QString lastName;
    QString codeHash; // empty: matches no code
    qint64 expiresAt;
    // Wrong codes since the challenge was opened or last resent.
    int attempts;
    /// The outside identity a link challenge waits to link.
    QString provider;
    QString subject;
};

struct AccountService::Account
{
    QString id;
    QString email;
    QString firstName;
    QString lastName;

    QJsonObject json() const
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("email"), email},
                {QStringLiteral("firstName"), firstName},
                {QStringLiteral("lastName"), lastName}};
    }
    // The two-argument arg() fills both places in one pass, so a "%2" typed into a first name
    // stays as it is. Trimming covers a missing part: an empty first name with "Lee" gives "Lee",
    // not " Lee".
    QString fullName() const { return QStringLiteral("%1 %2").arg(firstName, lastName).trimmed(); }
};

// The limiters fall into three groups: attempts per pair and per client over attemptWindow,
// growing delays after wrong passwords and wrong codes, and counts of mails and resends over
// guessWindow. The two guess delays differ in their free guesses but share the other settings.
AccountService::AccountService(ServerDatabase &db, const QString &keyFile, std::unique_ptr<Mailer> mailer,
                               const AccountLimits &limits)
    : m_db(db)
    , m_tokens(keyFile)
    , m_mailer(std::move(mailer))
    , m_limits(limits)
    , m_perPair(limits.attemptsPerPair, limits.attemptWindow)
    , m_perClient(limits.attemptsPerClient, limits.attemptWindow)
    , m_passwordGuesses({limits.freeGuessesPerAccount, limits.guessDelay, limits.maxGuessDelay, limits.guessWindow})
    , m_codeGuesses({limits.freeCodeGuesses, limits.guessDelay, limits.maxGuessDelay, limits.guessWindow})
    , m_resends(limits.resendsPerChallenge, limits.guessWindow)
    , m_mailsToAddress(limits.codesPerAddress, limits.guessWindow)
    , m_mailsToAddressFromClient(limits.codesPerAddressFromClient, limits.guessWindow)
{
    SecureRandom::initialize();
}

AccountService::~AccountService() = default;

// The previous mailer is destroyed here. The new one must not be null, because sendCode and
// sendNotice use it without a test.
void AccountService::setMailer(std::unique_ptr<Mailer> mailer)
{
    m_mailer = std::move(mailer);
}

// When the pool takes no more work, tryRun returns nothing and signUp and signIn answer 503
// instead of queuing.
void AccountService::setHashingPool(QThreadPool *pool, int maxWaiting)
{
    m_hashing.setThreadPool(pool, maxWaiting);
}

// When off, a right password opens a session at once, except for a sign-in past its limits, which
// needs the mailed code either way.
void AccountService::setEmailSecondFactor(bool required)
{
    m_emailSecondFactor = required;
}

// The arguments are taken by value because the coroutine reads them again after its suspension,
// when the caller's objects may be gone.
QCoro::Task<AccountReply> AccountService::signUp(QJsonObject request, QString client)
{
    const QString email = normalizedEmail(text(request, QStringLiteral("email")));
    const QString password = text(request, QStringLiteral("password"));
    if (!isValidEmail(email) || email.size() > 254)
        co_return failure(400, invalidEmail);
    // The minimum counts UTF-16 units, the maximum below counts UTF-8 bytes: eight "é" are 8
    // towards the minimum but 16 towards the maximum.
    if (password.size() < PasswordHasher::minimumLength)
        co_return failure(400, shortPassword);
    if (password.toUtf8().size() > PasswordHasher::maximumBytes)
        co_return failure(400, longPassword);
    // Comes after the checks of form, so a mistyped address or a short password does not use up
    // attempts.
    if (!admit(email, client))
        co_return failure(429, tooManyAttempts);
    // Tested before hashing, so a request that could not be mailed anyway costs no hashing thread.
    if (const std::optional<AccountReply> heldBack = mailHeldBack(email, client, MailShare::anyone))
        co_return *heldBack;
    // The password is hashed whether or not the address has an account, so the
    // answer takes the same time.
    const std::weak_ptr<int> alive = m_lifetime;
    // The password is copied into the job, which runs on another thread and does not rely on this
    // coroutine's frame.
    const auto hashing = m_hashing.tryRun([password] { return hashOrNone(password); });
    if (!hashing)
        co_return failure(503, busy);
    const std::optional<QString> hash = co_await *hashing;
    // The service may have been destroyed during the wait. Nothing that reads a member may come
    // between the co_await and this test.
    if (alive.expired())
        throw BackendError(shuttingDown);
    if (!hash)
        throw BackendError(QStringLiteral("The password could not be hashed (out of memory)."));
    // Looked up after the wait, since another request may have created the account meanwhile. From
    // here to the end there is no further suspension.
    const bool taken = accountByEmail(email).has_value();
    // Another request may have taken the address's last mail while the password was hashed.
    if (const std::optional<AccountReply> heldBack = mailHeldBack(email, client, MailShare::anyone))
        co_return *heldBack;
    // For a taken address the fresh hash is dropped and the challenge gets no code, so no entry
    // completes it; its id still looks like any other sign-up's.
    const QString id = newChallenge(signUpPurpose, email, {}, taken ? QString() : *hash,
                                    namePart(text(request, QStringLiteral("firstName"))),
                                    namePart(text(request, QStringLiteral("lastName"))));
    if (taken)
        sendNotice(email, client);
    else
        sendCode(id, email, signUpPurpose, client);
    co_return needsCode(id);
}

// The purpose is part of the lookup, so a sign-in's id sent as "signUpId" is answered as unknown.
AccountReply AccountService::verifySignUp(const QJsonObject &request, const QString &client)
{
    return verifyCode(request, QStringLiteral("signUpId"), signUpPurpose, client);
}

AccountReply AccountService::verifySignIn(const QJsonObject &request, const QString &client)
{
    return verifyCode(request, QStringLiteral("signInId"), signInPurpose, client);
}

// Finds the challenge by whichever id the request carries; "signUpId" wins over "linkId", and
// without either it is taken for a sign-in. An expired challenge is still found and gets a new
// lifetime, as long as newChallenge has not cleared it away.
AccountReply AccountService::resendCode(const QJsonObject &request, const QString &client)
{
    const bool signUp = request.contains(QStringLiteral("signUpId"));
    const bool link = request.contains(QStringLiteral("linkId"));
    const QString purpose = signUp ? signUpPurpose : link ? linkPurpose : signInPurpose;
    const QString id = text(request, signUp ? QStringLiteral("signUpId")
                                     : link ? QStringLiteral("linkId")
                                            : QStringLiteral("signInId"));
    const std::optional<Challenge> found = challenge(id, purpose);
    if (!found)
        return failure(404, unknownVerification);
    // Only asked here and counted further down, after the mail limits have agreed, so a resend
    // that is held back does not use up one of the challenge's resends.
    if (!m_resends.allows(found->id))
        return failure(429, tooManyAttempts);
    // A sign-in's verification was opened by a right password, or answers as if it had been (a wrong one's mails
    // nothing), so its resends may take the owner's share.
    const MailShare share = purpose == signInPurpose ? MailShare::owner : MailShare::anyone;
    if (const std::optional<AccountReply> heldBack = mailHeldBack(found->email, client, share))
        return *heldBack;
    m_resends.tryAcquire(found->id);
    // A sign-up of an address that has an account has no code, but its attempts and expiry start again all the
    // same: its answers after a resend are those of any other sign-up.
    m_db.exec(QStringLiteral("UPDATE account_challenges SET attempts = 0, "
                             "expiresAt = ? WHERE id = ?"),
              {nowMs() + qint64(m_limits.codeLifetime.count()), id});
    // The branches mirror what opened the challenge: a notice for a taken address, a code where a
    // sign-up or an account stands behind it, and otherwise just the count. All three give the
    // same empty 200.
    if (signUp && found->passwordHash.isEmpty())
        sendNotice(found->email, client);
    else if (signUp || !found->userId.isEmpty())
        sendCode(id, found->email, purpose, client);
    else
        countAnswer(found->email, client); // a sign-in whose password was wrong has no one to send a code to
    return {200, {}};
}

// Checks limits first, then the password on the pool, then picks the answer. Within the limits a
// wrong password gets 401, and a right one gets a session or, with the second factor on, a mailed
// code. Past them (codeOnly) both get a verification id, and only the right password's has a code
// behind it.
QCoro::Task<AccountReply> AccountService::signIn(QJsonObject request, QString client)
{
    const QString email = normalizedEmail(text(request, QStringLiteral("email")));
    const QString password = text(request, QStringLiteral("password"));
    if (email.isEmpty() || password.isEmpty())
        co_return failure(400, wrongCredentials);
    // The last argument lets a client past its own share go on, under the stricter rules below, so
    // that others behind the same address cannot shut an account's owner out.
    const Admission admission = admitAttempt(email, client, true);
    if (admission == Admission::refused)
        co_return failure(429, tooManySignIns);
    const bool pastClientShare = admission == Admission::pastClientShare;
    // With guessesBeforeMailedCode at 10, say, the tenth wrong password for the address makes each
    // later sign-in end in a mailed code. The delay below no longer applies then: without the
    // mailbox a right password opens nothing, and the owner need not wait out a guesser.
    const bool codeOnly = pastClientShare || m_passwordGuesses.failures(email) >= m_limits.guessesBeforeMailedCode;
    if (!codeOnly && m_passwordGuesses.wait(email) > std::chrono::milliseconds(0))
        co_return failure(429, tooManySignIns);
    // Held back alike for a right and a wrong password, before either is checked.
    if (codeOnly || m_emailSecondFactor) {
        if (const std::optional<AccountReply> heldBack = mailHeldBack(email, client, MailShare::owner))
            co_return *heldBack;
    }
    // Past its client's share, one sign-in at a time: a guesser there takes at most one of the hashing threads.
    if (pastClientShare && m_checkingPastShare)
        co_return failure(429, tooManySignIns);
    const std::optional<Account> account = accountByEmail(email);
    // Stays empty when there is no account or no password row. The check still runs on it, so
    // these cases pass through the same steps.
    const QString storedHash =
        account ? m_db.scalar(QStringLiteral("SELECT hash FROM account_passwords WHERE userId = ?"), {account->id})
                      .toString()
                : QString();
    // An unknown address, an account without a password (outside sign-in only)
    // and a wrong password answer alike, after the same work.
    const std::weak_ptr<int> alive = m_lifetime;
    const auto verifying =
        m_hashing.tryRun([storedHash, password] { return PasswordHasher::verify(storedHash, password); });
    if (!verifying)
        co_return failure(503, busy);
    // Set only once the job is accepted, so the 503 above leaves the flag as it was. There is no
    // suspension between the test of the flag and this line, so two sign-ins cannot both pass the
    // test.
    m_checkingPastShare = m_checkingPastShare || pastClientShare;
    // Clears the flag however the coroutine ends, by answer or by exception. Only the sign-in that
    // set it may clear it, and only while the service lives, since the flag is a member.
    const auto checked = qScopeGuard([this, alive, pastClientShare] {
        if (pastClientShare && !alive.expired())
            m_checkingPastShare = false;
    });
    const bool verified = co_await *verifying;
    if (alive.expired())
        throw BackendError(shuttingDown);
    // Counted per address whatever the client, so guesses spread over many clients add up to the
    // same delay.
    if (!verified)
        m_passwordGuesses.fail(email);
    if (!verified && !codeOnly)
        co_return failure(401, wrongCredentials);
    // Only a verified password gets this far without codeOnly. The dereference relies on verify()
    // refusing an empty hash, the one passed when there is no account.
    if (!m_emailSecondFactor && !codeOnly)
        co_return openSession(*account, QStringLiteral("signIn"), client);
    // Past the address's wrong guesses a wrong password answers as a right one does, with a verification that no
    // code opens, so that guessing on shows nothing.
    if (const std::optional<AccountReply> heldBack = mailHeldBack(email, client, MailShare::owner))
        co_return *heldBack; // another request took the address's last mail meanwhile
    // A wrong password leaves userId empty, which also tells resendCode that there is no one to
    // mail.
    const QString id = newChallenge(signInPurpose, email, verified ? account->id : QString(), {}, {}, {});
    // Both branches count against this client's share for the address, so the hold-back comes at
    // the same point for either. Only a real mail counts against the address as a whole.
    if (verified)
        sendCode(id, email, signInPurpose, client);
    else
        countAnswer(email, client);
    co_return needsSecondFactor(id);
}

// Trades the session secret for a new token and restarts the session's idle time. The secret
// itself stays the same.
AccountReply AccountService::refresh(const QJsonObject &request)
{
    const QString secret = text(request, QStringLiteral("sessionSecret"));
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, userId, lastUsedAt FROM account_sessions "
                                               "WHERE secretHash = ? AND revokedAt IS NULL"),
                                {SecureRandom::sha256Hex(secret)});
    // The idle time runs from the last refresh: with a lifetime of 1,000 ms and a last use at
    // 5,000, a refresh at 5,999 works and one at 6,000 does not.
    if (secret.isEmpty() || !query.next()
        || query.value(2).toLongLong() + qint64(m_limits.sessionIdleLifetime.count()) <= nowMs())
        return failure(401, sessionEnded);
    const QString sessionId = query.value(0).toString();
    const std::optional<Account> account = accountById(query.value(1).toString());
    if (!account)
        return failure(401, sessionEnded);
    m_db.exec(QStringLiteral("UPDATE account_sessions SET lastUsedAt = ? WHERE id = ?"), {nowMs(), sessionId});
    const QString token = issueToken(*account, sessionId);
    // tokenLifetime is in seconds here, so the clock is divided by 1000 before adding; the idle
    // and code lifetimes are added to milliseconds directly.
    return {200,
            {{QStringLiteral("token"), token},
             {QStringLiteral("issuedAt"), double(nowMs() / 1000)},
             {QStringLiteral("expiresAt"), double(nowMs() / 1000 + m_limits.tokenLifetime.count())},
             {QStringLiteral("user"), account->json()}}};
}

// Ends all open sessions of the user, not just the one whose secret was sent.
AccountReply AccountService::signOut(const QJsonObject &request, const QString &client)
{
    const QString secret = text(request, QStringLiteral("sessionSecret"));
    const QString userId = m_db.scalar(QStringLiteral("SELECT userId FROM account_sessions WHERE secretHash = ? "
                                                      "AND revokedAt IS NULL"),
                                       {SecureRandom::sha256Hex(secret)})
                               .toString();
    if (secret.isEmpty() || userId.isEmpty())
        return failure(401, sessionEnded);
    // The ids must be read before the update below, after which they no longer match "revokedAt IS
    // NULL".
    QSqlQuery open = m_db.exec(QStringLiteral("SELECT id FROM account_sessions WHERE userId = ? AND revokedAt IS NULL"),
                               {userId});
    while (open.next())
        m_signedOut.insert(open.value(0).toString(), nowMs());
    m_db.exec(QStringLiteral("UPDATE account_sessions SET revokedAt = ? WHERE "
                             "userId = ? AND revokedAt IS NULL"),
              {nowMs(), userId});
    recordEvent(userId, QStringLiteral("signOut"), client);
    return {200, {}};
}

// Looks at revocation alone; the idle time is judged in refresh.
bool AccountService::isSessionActive(const QString &sessionId) const
{
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM account_sessions WHERE id = ? AND revokedAt IS NULL"),
                       {sessionId})
               .toInt()
           == 1;
}

// Tells from memory, without a query, whether a session was ended while its tokens could still be
// valid. An entry older than tokenLifetime is dropped, since a token issued before that sign-out
// has run out by then.
bool AccountService::wasSignedOutRecently(const QString &sessionId)
{
    const qint64 oldest = nowMs() - std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.tokenLifetime).count();
    m_signedOut.removeIf([&](const auto &entry) { return entry.value() < oldest; });
    return m_signedOut.contains(sessionId);
}

// A token that names a session is good only while that session is open; one without a session id
// rests on its own verification.
AccountReply AccountService::user(const QString &token) const
{
    const std::optional<Identity> identity = m_tokens.verify(token);
    if (!identity || (!identity->sessionId.isEmpty() && !isSessionActive(identity->sessionId)))
        return failure(401, QStringLiteral("Not authenticated"));
    const std::optional<Account> account = accountById(identity->subject);
    if (!account)
        return failure(404, noAccount);
    return {200, account->json()};
}

AccountReply AccountService::signInWithIdentity(const ExternalIdentity &identity, const QString &client)
{
    const QString linked = m_db.scalar(QStringLiteral("SELECT userId FROM account_identities WHERE provider = ? "
                                                      "AND subject = ?"),
                                       {identity.provider, identity.subject})
                               .toString();
    // A known link signs in by provider and subject alone. The e-mail address is not consulted, so
    // it may have changed at the provider or be unverified.
    if (const std::optional<Account> account = accountById(linked))
        return openSession(*account, QStringLiteral("signIn"), client);
    const QString email = normalizedEmail(identity.email);
    // From here on the address decides which account is meant, so it counts only if the provider
    // has verified it.
    if (!identity.emailVerified || !isValidEmail(email))
        return failure(403, noVerifiedEmail);
    const std::optional<Account> existing = accountByEmail(email);
    if (existing) {
        // Only the account's owner links another way in: with the code mailed to the address, or signed in.
        if (!admit(email, client))
            return failure(429, tooManyAttempts);
        if (const std::optional<AccountReply> heldBack = mailHeldBack(email, client, MailShare::anyone))
            return *heldBack;
        const QString id = newChallenge(linkPurpose, email, existing->id, {}, {}, {});
        // The identity has to be in the row before the code goes out, because verifyCode links
        // whatever provider and subject it reads there.
        m_db.exec(QStringLiteral("UPDATE account_challenges SET provider = ?, subject = ? WHERE id = ?"),
                  {identity.provider, identity.subject, id});
        sendCode(id, email, linkPurpose, client);
        return {409, {{QStringLiteral("error"), linkRequired}, {QStringLiteral("linkId"), id}}};
    }
    // No one has the address yet. The new account gets no password row, so it is entered through
    // the linked identity.
    const QString userId = createAccount(email, namePart(identity.firstName), namePart(identity.lastName));
    link(identity.provider, identity.subject, userId);
    return openSession(*accountById(userId), QStringLiteral("signUp"), client);
}

AccountReply AccountService::verifyLink(const QJsonObject &request, const QString &client)
{
    return verifyCode(request, QStringLiteral("linkId"), linkPurpose, client);
}

// Completes a link challenge with a signed-in token in place of the mailed code.
AccountReply AccountService::linkSignedIn(const QJsonObject &request, const QString &token, const QString &client)
{
    const std::optional<Identity> owner = m_tokens.verify(token);
    if (!owner || (!owner->sessionId.isEmpty() && !isSessionActive(owner->sessionId)))
        return failure(401, notAuthenticated);
    const std::optional<Challenge> found = challenge(text(request, QStringLiteral("linkId")), linkPurpose);
    if (!found)
        return failure(404, unknownVerification);
    if (!admit(found->email, client))
        return failure(429, tooManyAttempts);
    // The challenge names the account that holds the address. A token of another account may not
    // complete it, and the challenge stays open for its owner.
    if (found->userId != owner->subject)
        return failure(403, otherAccount);
    m_db.exec(QStringLiteral("DELETE FROM account_challenges WHERE id = ?"), {found->id});
    link(found->provider, found->subject, found->userId);
    return {200, {}};
}

// INSERT OR REPLACE overwrites a row that clashes with a unique key of the table instead of
// failing.
void AccountService::link(const QString &provider, const QString &subject, const QString &userId)
{
    m_db.exec(QStringLiteral("INSERT OR REPLACE INTO account_identities "
                             "(provider, subject, userId) VALUES (?, ?, ?)"),
              {provider, subject, userId});
}

// Counts an attempt against the pair of address and client and against the client as a whole. A
// spent pair is refused in either mode; a spent client is refused unless pastShareAllowed, and is
// then reported as pastClientShare.
AccountService::Admission AccountService::admitAttempt(const QString &email, const QString &client,
                                                       bool pastShareAllowed)
{
    // Groups IPv6 clients by prefix, so that changing addresses within one network does not bring
    // a fresh share.
    const QString clientKey = RateLimiter::clientGroup(client, m_limits.ipv6ClientPrefixBits);
    const QString pairKey = normalizedEmail(email) + QLatin1Char('\n') + clientKey;
    // Both must allow it before either counts it, so a blocked client does not
    // use up a pair's share.
    const bool clientAllows = m_perClient.allows(clientKey);
    if (!m_perPair.allows(pairKey) || (!clientAllows && !pastShareAllowed))
        return Admission::refused;
    m_perPair.tryAcquire(pairKey);
    // The attempt has been counted for the pair, so going on past the client's share still ends
    // when the pair's own share is used up.
    if (!clientAllows)
        return Admission::pastClientShare;
    m_perClient.tryAcquire(clientKey);
    return Admission::admitted;
}

bool AccountService::admit(const QString &email, const QString &client)
{
    return admitAttempt(email, client, false) == Admission::admitted;
}

// Returns the 429 answer if no mail may go to the address now, and nothing if one may. It only
// asks; countMail or countAnswer does the counting, so callers can test twice around a wait
// without paying twice.
std::optional<AccountReply> AccountService::mailHeldBack(const QString &email, const QString &client, MailShare share)
{
    const QString fromClient =
        email + QLatin1Char('\n') + RateLimiter::clientGroup(client, m_limits.ipv6ClientPrefixBits);
    // Both shares are measured on the same counter of the address, just against different
    // ceilings. Mails that anyone can trigger stop at codesPerAddressForAnyone, while a sign-in
    // may go on up to codesPerAddress.
    const int ofAddress = share == MailShare::owner ? m_limits.codesPerAddress : m_limits.codesPerAddressForAnyone;
    // Both limits must allow the mail, so the later of the two times holds.
    const qint64 at = std::max(m_mailsToAddress.nextAllowedAt(email, ofAddress),
                               m_mailsToAddressFromClient.nextAllowedAt(fromClient));
    if (at <= nowMs())
        return std::nullopt;
    // Said to the minute, rounded up: at that time mail goes again.
    constexpr qint64 minuteMs = 60'000;
    // Integer division after adding one millisecond less than a minute rounds up: 60,001 becomes
    // 120,000, while 120,000 stays as it is. Rounding down would name a time at which the mail is
    // still held back.
    const QDateTime again = QDateTime::fromMSecsSinceEpoch((at + minuteMs - 1) / minuteMs * minuteMs, QTimeZone::utc());
    return AccountReply{
        429,
        {{QStringLiteral("error"), mailHeldBackText.arg(again.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")))},
         {QStringLiteral("retryAt"), double(again.toSecsSinceEpoch())}}};
}

void AccountService::countMail(const QString &email, const QString &client)
{
    m_mailsToAddress.tryAcquire(email);
    countAnswer(email, client);
}

// Also called alone, for an answer that claims a code but mails none. The client then meets its
// limit as if mail had gone, and the address's own allowance is untouched.
void AccountService::countAnswer(const QString &email, const QString &client)
{
    m_mailsToAddressFromClient.tryAcquire(email + QLatin1Char('\n')
                                          + RateLimiter::clientGroup(client, m_limits.ipv6ClientPrefixBits));
}

std::optional<AccountService::Account> AccountService::accountByEmail(const QString &email) const
{
    const QString id = m_db.scalar(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {email}).toString();
    return accountById(id);
}

// An empty id gives no account without a query, so callers can pass on the result of a lookup that
// found nothing.
std::optional<AccountService::Account> AccountService::accountById(const QString &id) const
{
    if (id.isEmpty())
        return std::nullopt;
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT email, firstName, lastName FROM accounts WHERE id = ?"), {id});
    if (!query.next())
        return std::nullopt;
    return Account{id, query.value(0).toString(), query.value(1).toString(), query.value(2).toString()};
}

// Returns expired and spent challenges as well; it is up to the caller to judge expiry and
// attempts.
std::optional<AccountService::Challenge> AccountService::challenge(const QString &id, const QString &purpose) const
{
    if (id.isEmpty())
        return std::nullopt;
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT email, userId, passwordHash, firstName, lastName, codeHash, "
                                               "expiresAt, attempts, provider, subject FROM account_challenges WHERE id = ? AND "
                                               "purpose = ?"),
                                {id, purpose});
    if (!query.next())
        return std::nullopt;
    return Challenge{id,
                     query.value(0).toString(),
                     query.value(1).toString(),
                     query.value(2).toString(),
                     query.value(3).toString(),
                     query.value(4).toString(),
                     query.value(5).toString(),
                     query.value(6).toLongLong(),
                     query.value(7).toInt(),
                     query.value(8).toString(),
                     query.value(9).toString()};
}

// Opens a challenge without a code. sendCode adds one later, and a challenge for which it is not
// called matches no entry.
QString AccountService::newChallenge(const QString &purpose, const QString &email, const QString &userId,
                                     const QString &passwordHash, const QString &firstName, const QString &lastName)
{
    const QString id = SecureRandom::id(purpose == signUpPurpose  ? QStringLiteral("su_")
                                        : purpose == linkPurpose ? QStringLiteral("li_")
                                                                 : QStringLiteral("si_"));
    // Challenges whose code ended long ago are of no use to anyone.
    m_db.exec(QStringLiteral("DELETE FROM account_challenges WHERE expiresAt < ?"),
              {nowMs() - qint64(m_limits.sessionIdleLifetime.count())});
    m_db.exec(QStringLiteral("INSERT INTO account_challenges (id, purpose, "
                             "email, userId, passwordHash, firstName, "
                             "lastName, codeHash, expiresAt, attempts, "
                             "createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, "
                             "0, ?)"),
              {id, purpose, email, stored(userId), stored(passwordHash), stored(firstName), stored(lastName),
               nowMs() + qint64(m_limits.codeLifetime.count()), nowMs()});
    return id;
}

// Overwrites the stored hash, so the newest code is the one that works and a resend ends the one
// before. The code itself goes into the mail alone; the row keeps its hash.
void AccountService::sendCode(const QString &challengeId, const QString &email, const QString &purpose,
                              const QString &client)
{
    countMail(email, client);
    const QString code = SecureRandom::sixDigitCode();
    m_db.exec(QStringLiteral("UPDATE account_challenges SET codeHash = ? WHERE id = ?"),
              {codeHash(challengeId, code), challengeId});
    m_mailer->send(purpose == linkPurpose ? linkMessage(email, code) : codeMessage(email, code));
}

void AccountService::sendNotice(const QString &email, const QString &client)
{
    countMail(email, client);
    m_mailer->send(existingAccountMessage(email));
}

// Redeems a challenge of any purpose. The order of the checks settles which refusal is given:
// unknown, delayed, spent, expired, then incorrect. Only an incorrect code is counted as a guess.
AccountReply AccountService::verifyCode(const QJsonObject &request, const QString &idKey, const QString &purpose,
                                        const QString &client)
{
    const QString code = text(request, QStringLiteral("code")).trimmed();
    const std::optional<Challenge> found = challenge(text(request, idKey), purpose);
    if (!found)
        return failure(404, unknownVerification);
    // Refuses even a right code during the delay. The delay is kept by challenge id and resendCode
    // does not reset it, so asking for a new code does not shorten it.
    if (m_codeGuesses.wait(found->id) > std::chrono::milliseconds(0))
        return failure(429, tooManyAttempts);
    // A challenge that had no code from the start reaches this at the same count as one whose code
    // was cleared, so both read as spent alike.
    if (found->codeHash.isEmpty() && found->attempts >= m_limits.codeAttempts)
        return failure(400, spentCode);
    if (found->expiresAt <= nowMs())
        return failure(400, expiredCode);
    // With codeAttempts at 5, wrong codes one to four are answered as incorrect. The fifth raises
    // attempts from 4 to 5, clears the hash and is answered as spent, so the right code no longer
    // helps until a resend.
    if (found->codeHash.isEmpty() || codeHash(found->id, code) != found->codeHash) {
        m_codeGuesses.fail(found->id);
        const int attempts = found->attempts + 1;
        const bool spent = attempts >= m_limits.codeAttempts;
        m_db.exec(spent ? QStringLiteral("UPDATE account_challenges SET attempts = ?, "
                                         "codeHash = NULL WHERE id = ?")
                        : QStringLiteral("UPDATE account_challenges SET attempts = ? WHERE id = ?"),
                  {attempts, found->id});
        return failure(400, spent ? spentCode : incorrectCode);
    }
    // Deleted before anything is opened, so a code works once.
    m_db.exec(QStringLiteral("DELETE FROM account_challenges WHERE id = ?"), {found->id});
    if (purpose == signInPurpose || purpose == linkPurpose) {
        // The account may have gone since the code was sent; the challenge is used up even so.
        const std::optional<Account> account = accountById(found->userId);
        if (account && purpose == linkPurpose)
            link(found->provider, found->subject, account->id);
        return account ? openSession(*account, QStringLiteral("signIn"), client) : failure(400, incorrectCode);
    }
    if (accountByEmail(found->email)) // another sign-up of the address finished first
        return failure(400, incorrectCode);
    // The names and the hash come from the challenge, not from this request: what was entered at
    // sign-up is what becomes the account.
    const QString userId = createAccount(found->email, found->firstName, found->lastName);
    m_db.exec(QStringLiteral("INSERT INTO account_passwords (userId, hash) VALUES (?, ?)"),
              {userId, found->passwordHash});
    return openSession(*accountById(userId), QStringLiteral("signUp"), client);
}

QString AccountService::createAccount(const QString &email, const QString &firstName, const QString &lastName)
{
    const QString id = SecureRandom::id(QStringLiteral("user_"));
    m_db.exec(QStringLiteral("INSERT INTO accounts (id, email, firstName, "
                             "lastName, createdAt) VALUES (?, ?, ?, ?, ?)"),
              {id, email, stored(firstName), stored(lastName), nowMs()});
    return id;
}

// The secret leaves the server in this answer alone; the row holds its hash, by which refresh and
// signOut find the session again. The event is "signIn" or "signUp", as the caller names it.
AccountReply AccountService::openSession(const Account &account, const QString &event, const QString &client)
{
    const QString sessionId = SecureRandom::id(QStringLiteral("sess_"));
    const QString secret = SecureRandom::token();
    m_db.exec(QStringLiteral("INSERT INTO account_sessions (id, userId, "
                             "secretHash, createdAt, lastUsedAt) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {sessionId, account.id, SecureRandom::sha256Hex(secret), nowMs(), nowMs()});
    recordEvent(account.id, event, client);
    return {200,
            {{QStringLiteral("status"), QStringLiteral("complete")},
             {QStringLiteral("sessionId"), sessionId},
             {QStringLiteral("sessionSecret"), secret},
             {QStringLiteral("token"), issueToken(account, sessionId)},
             {QStringLiteral("issuedAt"), double(nowMs() / 1000)},
             {QStringLiteral("expiresAt"), double(nowMs() / 1000 + m_limits.tokenLifetime.count())},
             {QStringLiteral("user"), account.json()}}};
}

// The session id travels in the token as "sid", tying the token to a session that signOut can end.
// The names are those at the time of issue, so a changed name shows from the next refresh on.
QString AccountService::issueToken(const Account &account, const QString &sessionId) const
{
    return m_tokens.issue(account.id, account.email, m_limits.tokenLifetime,
                          {{QStringLiteral("name"), account.fullName()},
                           {QStringLiteral("given_name"), account.firstName},
                           {QStringLiteral("family_name"), account.lastName},
                           {QStringLiteral("sid"), sessionId}});
}

// Adds one row per event, with the client's address as the caller passed it, not grouped as it is
// for the limits.
void AccountService::recordEvent(const QString &userId, const QString &kind, const QString &client)
{
    m_db.exec(QStringLiteral("INSERT INTO account_events (userId, kind, at, "
                             "clientAddress) VALUES (?, ?, ?, ?)"),
              {userId, kind, nowMs(), client});
}
