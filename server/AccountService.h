#pragma once

#include "server/GuessBudget.h"
#include "server/PasswordHashingPool.h"
#include "server/RateLimiter.h"
#include "server/TokenIssuer.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class Mailer;
class QThreadPool;
class ServerDatabase;

/// The limits of the accounts service; tests pass smaller ones.
struct AccountLimits
{
    /// Sign-in, sign-up and link attempts that name one e-mail address from one
    /// client address within the window. Keyed on the pair, so guesses from
    /// elsewhere never lock the owner out. (A verification's codes and resends
    /// are bounded by the verification itself: its code's attempts, its resends,
    /// the delay after wrong codes, and the codes its address may get.)
    int attemptsPerPair = 10;
    /// The same attempts one client address may make within the window, whatever
    /// addresses they name. Past them a sign-in still counts for its pair but
    /// opens no session by itself, as past an address's wrong guesses (a right
    /// password mails a code): someone behind the same address as a guesser (one
    /// proxy, one NAT) still signs in. Such sign-ins are checked one at a time.
    int attemptsPerClient = 30;
    std::chrono::milliseconds attemptWindow = std::chrono::minutes(15);
    /// IPv6 clients count by their network of this many leading bits for the
    /// limits above: a site is commonly given a /56, so one client holds many
    /// /64 networks.
    int ipv6ClientPrefixBits = 56;
    /// Wrong passwords for one e-mail address, from all clients together, after
    /// which the next is still checked at once. A run of them ends guessWindow
    /// after its last one.
    int freeGuessesPerAccount = 10;
    /// After one more, the address's next password is checked only this long
    /// after it, twice as long after each further one, up to maxGuessDelay; one
    /// sooner is answered 429 unchecked.
    std::chrono::milliseconds guessDelay = std::chrono::seconds(1);
    std::chrono::milliseconds maxGuessDelay = std::chrono::seconds(30);
    /// From this many wrong passwords of a run on, a password opens no session
    /// by itself: a right one mails a code to the address, a wrong one answers
    /// the same and mails nothing. Guessing shows nothing then, and no delay
    /// holds the owner back, who signs in with the code.
    int guessesBeforeMailedCode = 15;
    std::chrono::milliseconds guessWindow = std::chrono::hours(24);
    /// Wrong codes of one verification (across its resends) after which the
    /// next is still checked at once: its first code's tries. Past them its
    /// codes wait as passwords do.
    int freeCodeGuesses = 5;
    /// Codes of one verification sent again.
    int resendsPerChallenge = 3;
    /// Mails (codes and notices) that went to one e-mail address within
    /// guessWindow, in all; a request that would mail the address past them is
    /// answered 429 with the time mail can go again. An answer that mails
    /// nothing (a sign-in's wrong password past the guesses) takes none of them.
    int codesPerAddress = 20;
    /// Of those, the mails any request may take. The rest are the owner's: only
    /// a sign-in with the right password and the resends of the verification it
    /// opened take them, so someone who knows only the address cannot keep its
    /// owner from his code by mailing the address all he may.
    int codesPerAddressForAnyone = 15;
    /// Answers that say a code is on its way to one address, given to one
    /// client (grouped as for the attempts) within guessWindow. Each counts
    /// whether or not a code went, so the answers tell nothing about the
    /// password or the account; others who use up their share leave the
    /// owner's.
    int codesPerAddressFromClient = 5;
    /// How long an e-mailed code is accepted.
    std::chrono::milliseconds codeLifetime = std::chrono::minutes(10);
    /// Wrong entries a code survives; the next one voids it, and only a new code
    /// helps.
    int codeAttempts = 5;
    /// How long a session token is valid.
    std::chrono::seconds tokenLifetime = std::chrono::minutes(10);
    /// A session not refreshed for this long ends.
    std::chrono::milliseconds sessionIdleLifetime = std::chrono::hours(24 * 30);
};

/// An identity that an outside sign-in provider vouched for in a verified ID
/// token.
struct ExternalIdentity
{
    /// The provider's name as the routes spell it ("google", "workos").
    QString provider;
    /// The provider's id of the user ("sub").
    QString subject;
    QString email;
    bool emailVerified = false;
    QString firstName;
    QString lastName;
};

/// The answer of an accounts operation: an HTTP status and its JSON body
/// ({"error": text} when it failed).
struct AccountReply
{
    int status = 200;
    QJsonObject body;
};

/// Accounts over the backend's database: sign-up verified by an e-mailed code,
/// sign-in with a password (and an e-mailed second factor when the server asks
/// for one), outside identities, revocable sessions whose secret is exchanged
/// for short-lived session tokens, and sign-out of all of a user's sessions.
/// Answers never tell whether an address has an account, and no log line holds
/// a code, a password or a secret. Passwords are hashed and checked on a small
/// pool of their own, so a sign-in or sign-up holds up no other request
/// meanwhile; when too many wait there, the next is answered 503.
class AccountService
{
public:
    /// Uses the database's account tables, signs tokens with the key in keyFile
    /// (the backend's session key), and sends mail through the mailer.
    AccountService(ServerDatabase &db, const QString &keyFile, std::unique_ptr<Mailer> mailer,
                   const AccountLimits &limits = {});
    ~AccountService();

    void setMailer(std::unique_ptr<Mailer> mailer);
    /// Where passwords are hashed and checked, with at most maxWaiting hashes
    /// waiting: the service's own PasswordHashingPool unless set. The pool must
    /// outlive the service's operations.
    void setHashingPool(QThreadPool *pool, int maxWaiting = PasswordHashingPool::defaultMaxWaiting);
    /// Whether a password sign-in also needs a code e-mailed to the address (off
    /// by default).
    void setEmailSecondFactor(bool required);

    /// {"email", "password", "firstName"?, "lastName"?}: e-mails a code;
    /// {"status": "needs_email_code", "signUpId"}. An address that already has an
    /// account gets a notice instead, and the same answer. Throws BackendError.
    QCoro::Task<AccountReply> signUp(QJsonObject request, QString client);
    /// {"signUpId", "code"}: creates the account and its session.
    AccountReply verifySignUp(const QJsonObject &request, const QString &client);
    /// {"signUpId"}, {"signInId"} or {"linkId"}: e-mails a new code, voiding the one before; 429 past the
    /// verification's resends.
    AccountReply resendCode(const QJsonObject &request, const QString &client);
    /// {"email", "password"}: a session, or {"status": "needs_second_factor",
    /// "signInId"} with a code e-mailed (for a right password, and past the
    /// address's wrong guesses for any). Throws BackendError.
    QCoro::Task<AccountReply> signIn(QJsonObject request, QString client);
    /// {"signInId", "code"}: the session of a sign-in that waited for its second
    /// factor.
    AccountReply verifySignIn(const QJsonObject &request, const QString &client);
    /// {"sessionSecret"}: a fresh token of a live session.
    AccountReply refresh(const QJsonObject &request);
    /// {"sessionSecret"}: ends every session of its user.
    AccountReply signOut(const QJsonObject &request, const QString &client);
    /// Whether the account session has not been signed out; its tokens are refused once it has.
    bool isSessionActive(const QString &sessionId) const;
    /// Whether the session was signed out within the lifetime of a token, read from memory: connections
    /// authenticated with one of its tokens check it at each call. A session signed out longer ago has no valid
    /// token left.
    bool wasSignedOutRecently(const QString &sessionId);
    /// The user record of a session token's subject.
    AccountReply user(const QString &token) const;
    /// A session for an identity a provider vouched for: the account linked to
    /// it, or a new account for its verified address. When the address already
    /// has an account, nothing is linked until the account's owner proves it: a
    /// code is mailed to the address, and the answer is 409 {"error", "linkId"}.
    AccountReply signInWithIdentity(const ExternalIdentity &identity, const QString &client);
    /// {"linkId", "code"}: links the waiting identity to its address's account
    /// and opens a session of that account.
    AccountReply verifyLink(const QJsonObject &request, const QString &client);
    /// {"linkId"} from the account's owner, signed in with a session token:
    /// links the waiting identity; {}.
    AccountReply linkSignedIn(const QJsonObject &request, const QString &token, const QString &client);

private:
    struct Challenge;
    struct Account;

    enum class Admission { refused, admitted, pastClientShare };
    /// Counts an attempt of the pair and the client; refused when the pair, or (unless `pastShareAllowed`) the
    /// client, has had its share, counting nothing then.
    Admission admitAttempt(const QString &email, const QString &client, bool pastShareAllowed);
    bool admit(const QString &email, const QString &client);
    /// Whose share of the address's mail a request may take: the part for anyone, or also the owner's.
    enum class MailShare { anyone, owner };
    /// The 429 answer, with the time mail can go again, when the address may get no more mail of that share asked
    /// for from the client; none when it may.
    std::optional<AccountReply> mailHeldBack(const QString &email, const QString &client, MailShare share);
    /// Counts a mail that went to the address, asked for from the client.
    void countMail(const QString &email, const QString &client);
    /// Counts an answer to the client that says a code is on its way when none went.
    void countAnswer(const QString &email, const QString &client);
    std::optional<Account> accountByEmail(const QString &email) const;
    std::optional<Account> accountById(const QString &id) const;
    std::optional<Challenge> challenge(const QString &id, const QString &purpose) const;
    QString newChallenge(const QString &purpose, const QString &email, const QString &userId,
                         const QString &passwordHash, const QString &firstName, const QString &lastName);
    /// Mails a new code of the challenge, voiding the one before, and counts it.
    void sendCode(const QString &challengeId, const QString &email, const QString &purpose, const QString &client);
    /// Mails the address that it has an account already, and counts it as a code.
    void sendNotice(const QString &email, const QString &client);
    void link(const QString &provider, const QString &subject, const QString &userId);
    AccountReply verifyCode(const QJsonObject &request, const QString &idKey, const QString &purpose,
                            const QString &client);
    QString createAccount(const QString &email, const QString &firstName, const QString &lastName);
    AccountReply openSession(const Account &account, const QString &event, const QString &client);
    QString issueToken(const Account &account, const QString &sessionId) const;
    void recordEvent(const QString &userId, const QString &kind, const QString &client);

    ServerDatabase &m_db;
    TokenIssuer m_tokens;
    std::unique_ptr<Mailer> m_mailer;
    AccountLimits m_limits;
    bool m_emailSecondFactor = false;
    PasswordHashingPool m_hashing;
    /// Expires with the service: an operation resuming after a hash finds out whether the service is still there.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>();
    /// Sessions signed out within the last token lifetime, with the time (ms) they were.
    QHash<QString, qint64> m_signedOut;
    RateLimiter m_perPair;
    RateLimiter m_perClient;
    /// Wrong passwords by e-mail address, wrong codes by verification.
    GuessBudget m_passwordGuesses;
    GuessBudget m_codeGuesses;
    /// Resends by verification; mails by e-mail address, and by address and client.
    RateLimiter m_resends;
    RateLimiter m_mailsToAddress;
    RateLimiter m_mailsToAddressFromClient;
    /// A sign-in past its client's share is being checked.
    bool m_checkingPastShare = false;
};
