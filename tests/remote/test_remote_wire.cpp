// The frames and payloads between workstation and server, the workstation's serving of the
// runs made ahead, and its words for a server certificate it refused.
#include "remote/AnswerBatch.h"
#include "wire/QtTexts.h"
#include "wire/TlsTexts.h"
#include "wire/Wire.h"

#include <QCoreApplication>
#include <QSslError>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

namespace nakazy::remote {
namespace {

// The texts one after the other (GCC 12 warns wrongly of "literal" + std::string here).
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    // The parts may be views of temporaries, such as a substr() in the call: they live until the
    // whole expression ends, and by then the text returned holds its own copy.
    for (std::string_view part : parts)
        text += part;
    return text;
}

// Builds a text from byte values. Appending them one by one keeps zero bytes, at which a plain
// literal would end, and the cast lets 0xFF be written as a number where char is signed.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

// Reads the first kFrameHeaderSize characters unchecked, so the text given must have at least that
// many; "GET /" among the cases has exactly five.
FrameHeader headerOf(const std::string& five)
{
    unsigned char header[kFrameHeaderSize];
    for (std::size_t k = 0; k < kFrameHeaderSize; ++k)
        header[k] = static_cast<unsigned char>(five[k]);
    // The reader gets the header alone, with no payload behind it, so a verdict here cannot depend
    // on payload bytes having arrived.
    return readFrameHeader(header);
}

TEST(FrameHeader, isJudgedFromItsFiveBytesAlone)
{
    struct Case
    {
        const char* what;
        std::string header;
        HeaderVerdict verdict;
        // Compared for Good verdicts alone; the 0 in the refused rows is a filler.
        std::size_t size;
    };
    // The first byte is the version, and the last four are the length, highest byte first: 0, 1,
    // 2, 3 gives 1 * 65536 + 2 * 256 + 3 = 66051. The limit itself is allowed: 0x200000 is 2097152
    // bytes, exactly 2 MiB, and one more is TooLarge. "GET /" fails on its version, since 'G' is
    // 71.
    const Case cases[] = {
        {"empty payload", bytes({1, 0, 0, 0, 0}), HeaderVerdict::Good, 0},
        {"big-endian length", bytes({1, 0, 1, 2, 3}), HeaderVerdict::Good, 0x010203},
        {"exactly 2 MiB", bytes({1, 0, 0x20, 0, 0}), HeaderVerdict::Good, 2u << 20},
        {"2 MiB and one byte", bytes({1, 0, 0x20, 0, 1}), HeaderVerdict::TooLarge, 0},
        {"4 GiB", bytes({1, 0xFF, 0xFF, 0xFF, 0xFF}), HeaderVerdict::TooLarge, 0},
        {"version 0", bytes({0, 0, 0, 0, 1}), HeaderVerdict::OtherVersion, 0},
        {"version 2", bytes({2, 0, 0, 0, 1}), HeaderVerdict::OtherVersion, 0},
        {"an HTTP request", "GET /", HeaderVerdict::OtherVersion, 0},
    };
    for (const Case& c : cases) {
        const FrameHeader header = headerOf(c.header);
        EXPECT_EQ(header.verdict, c.verdict) << c.what;
        if (c.verdict == HeaderVerdict::Good) {
            EXPECT_EQ(header.payloadSize, c.size) << c.what;
        }
    }
}

TEST(FrameHeader, framesCarryTheirPayloadAfterTheHeader)
{
    const std::string frame = frameOf("abc");
    // Three bytes of payload give a frame of eight: version 1, a zero byte, the length 0, 0, 0, 3,
    // less the version's own place in the five-byte header, then the text unchanged.
    EXPECT_EQ(frame, bytes({1, 0, 0, 0, 3}) + "abc");
}

TEST(Request, roundTripsItsTextsByteForByte)
{
    const std::string code = "$$PIPP^NAKAZY(.P0)";
    // The explicit length 9 keeps the zero byte and what follows it; without it the text would end
    // after "2026*". The 70000 further characters bring the P0 to 70009 bytes, more than a
    // two-byte length could tell.
    const std::string p0 = std::string("2026*\0*\xD0\x87", 9) + std::string(70000, 'x');
    const std::string payload = requestPayload(code, p0); // the views point into it
    const std::optional<RequestView> request = readRequest(payload);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->code, code);
    EXPECT_EQ(request->p0, p0);
}

TEST(Request, malformedPayloadsAreRefused)
{
    // Each malformed case but the shortest ones starts from this valid payload or its layout, so
    // that a single thing is wrong with it.
    const std::string good = requestPayload("1", "p");
    const std::string cases[] = {
        "",
        "R",
        good.substr(0, good.size() - 1),                // cut short
        good + "x",                                     // bytes after the request
        joined({"A", good.substr(1)}),                  // another kind
        joined({"R", bytes({0, 0, 0, 9}), "1"}),        // a length past the end
        joined({"R", bytes({0xFF, 0xFF, 0xFF, 0xFF})}), // a length past any end
    };
    // PrintToString escapes unprintable bytes, so a failure shows which payload was accepted.
    for (const std::string& payload : cases)
        EXPECT_FALSE(readRequest(payload)) << testing::PrintToString(payload);
}

TEST(Answer, carriesTheAskedOutcomeAndTheFollowingRunsInOrder)
{
    // An outcome is given as value, P0 left behind, error text and whether the link failed. The
    // runs added below chain on it: the first starts from "2026*1", which this one leaves, and the
    // second from "2026*2", which the first leaves.
    AnswerBuilder builder({"2026*1*a", "2026*1", "", false});
    EXPECT_TRUE(builder.addFollowing(
        {"$$PIPP^NAKAZY(.P0)", "2026*1", {"2026*2*b", "2026*2", "", false}}, kMaxFramePayload));
    // A failed run travels like any other, with its error text and its flag.
    EXPECT_TRUE(builder.addFollowing({"$$PIPP^NAKAZY(.P0)", "2026*2", {"", "2026*2", "oops", true}},
                                     kMaxFramePayload));
    const std::optional<AnswerView> answer = readAnswer(builder.payload());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->asked.value, "2026*1*a");
    EXPECT_EQ(answer->asked.p0, "2026*1");
    EXPECT_FALSE(answer->asked.linkFailed);
    // Stops the test here on a wrong count, because the lines below index both runs.
    ASSERT_EQ(answer->following.size(), 2u);
    EXPECT_EQ(answer->following[0].p0In, "2026*1");
    EXPECT_EQ(answer->following[0].outcome.value, "2026*2*b");
    EXPECT_EQ(answer->following[1].outcome.error, "oops");
    EXPECT_TRUE(answer->following[1].outcome.linkFailed);
}

// The workstation tells its clerk what the server's engine met, as if it had met it itself.
TEST(Answer, carriesTheKindOfAFailureOfTheLink)
{
    for (LinkFailure kind : {LinkFailure::other, LinkFailure::unreachable, LinkFailure::readOnly,
                             LinkFailure::needsRecovery, LinkFailure::damaged, LinkFailure::journal,
                             LinkFailure::installation, LinkFailure::serverUnreachable,
                             LinkFailure::serverTimedOut, LinkFailure::certificate}) {
        // The flag has to be true for a kind to be valid: a kind on a run that did not fail makes
        // the payload malformed.
        AnswerBuilder builder({"", "p", "report", true, kind});
        builder.addFollowing({"c", "p", {"", "p", "report", true, kind}}, kMaxFramePayload);
        const std::optional<AnswerView> answer = readAnswer(builder.payload());
        ASSERT_TRUE(answer) << static_cast<int>(kind);
        EXPECT_TRUE(answer->asked.linkFailed);
        EXPECT_EQ(answer->asked.linkFailure, kind);
        // The result of addFollowing is not checked above, so at() is used: it throws if the run
        // was left out, where [] would read past the end.
        EXPECT_EQ(answer->following.at(0).outcome.linkFailure, kind);
    }
}

TEST(Answer, aFollowingRunPastTheByteLimitIsLeftOut)
{
    AnswerBuilder builder({"1", "", "", false});
    const std::size_t before = builder.size();
    const std::string record(100, 'r');
    // The limit is for the whole payload, not for the run added. This run has 102 bytes of text
    // (code 1, P0 1, value 100), so room for 100 more is too little even before its lengths are
    // counted.
    EXPECT_FALSE(builder.addFollowing({"c", "p", {record, "", "", false}}, before + 100));
    // A refused run leaves no part of itself behind: size and count stay as they were, and the
    // builder can still be used.
    EXPECT_EQ(builder.size(), before);
    EXPECT_EQ(builder.followingCount(), 0u);
    // The same run with room for 200 bytes fits, which shows that the limit alone refused it.
    EXPECT_TRUE(builder.addFollowing({"c", "p", {record, "", "", false}}, before + 200));
    EXPECT_EQ(builder.followingCount(), 1u);
}

TEST(Answer, malformedPayloadsAreRefused)
{
    AnswerBuilder builder({"1", "", "", false});
    builder.addFollowing({"c", "p", {"v", "q", "", false}}, kMaxFramePayload);
    const std::string good = builder.payload();
    std::string badFlag = good;
    // The byte after the payload's letter holds the failure flag in its lowest bit and the kind
    // above it, so 2 is kind 1 with the flag clear.
    badFlag[1] = 2; // a kind of failure on a run that did not fail
    std::string unknownKind = good;
    // Here the flag is set and the kind is 100: 1 + 200 = 201. That is over 127, hence the cast to
    // char.
    unknownKind[1] = static_cast<char>(1 | (100 << 1)); // a failure of a kind no one knows
    const std::string cases[] = {"",
                                 "A",
                                 good.substr(0, good.size() - 1),
                                 joined({"R", good.substr(1)}),
                                 badFlag,
                                 unknownKind,
                                 good + "x"};
    for (const std::string& payload : cases)
        EXPECT_FALSE(readAnswer(payload)) << testing::PrintToString(payload);
}

// A PIPP answer made ahead for cursors c1, c2, c3.
std::string listingAnswer()
{
    // Each run starts from the P0 the one before it left: r1 leaves c1, the run on c1 gives r2 and
    // leaves c2, and so on. The last gives an empty value and leaves c3 as it was. The tests below
    // rely on these names and this order.
    AnswerBuilder builder({"r1", "c1", "", false});
    builder.addFollowing({"$$PIPP^NAKAZY(.P0)", "c1", {"r2", "c2", "", false}}, kMaxFramePayload);
    builder.addFollowing({"$$PIPP^NAKAZY(.P0)", "c2", {"r3", "c3", "", false}}, kMaxFramePayload);
    builder.addFollowing({"$$PIPP^NAKAZY(.P0)", "c3", {"", "c3", "", false}}, kMaxFramePayload);
    return builder.takePayload();
}

TEST(AnswerBatch, servesTheRunsMadeAheadOnlyInTurnAndExactly)
{
    using Clock = AnswerBatch::Clock;
    // The time is passed in by the caller, so a test chooses an answer's age without sleeping.
    const Clock::time_point now = Clock::now();
    AnswerBatch batch;
    const std::optional<RunOutcome> asked = batch.takeAnswer(listingAnswer(), now);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->value, u"r1");
    EXPECT_EQ(asked->p0, u"c1");
    // The asked run is handed out at once and not counted; the three that follow it are kept.
    EXPECT_EQ(batch.kept(), 3u);

    // Both code and P0 match the next kept run: c1 is what the asked run left. Serving it takes it
    // off, so two remain.
    const std::optional<RunOutcome> second = batch.serve("$$PIPP^NAKAZY(.P0)", "c1", now);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value, u"r2");
    EXPECT_EQ(second->p0, u"c2");
    EXPECT_EQ(batch.kept(), 2u);
}

// The link hands the P0 an outcome left to the next run as it is: a run that is not served
// from the batch may be asked with a view into the answer kept, which stays readable until
// the next answer takes its place.
TEST(AnswerBatch, itsViewsHoldUntilTheNextAnswer)
{
    using Clock = AnswerBatch::Clock;
    const Clock::time_point now = Clock::now();
    AnswerBatch batch;
    const std::optional<OutcomeView> asked = batch.takeAnswerView(listingAnswer(), now);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->value, "r1");
    // The P0 asked with is itself a view into the answer the batch holds.
    const std::optional<OutcomeView> second = batch.serveView("$$PIPP^NAKAZY(.P0)", asked->p0, now);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value, "r2");
    // The P0 would match the next run, c2, so the code alone makes this a miss.
    EXPECT_FALSE(batch.serveView("$$DATA^NAKAZY(.P0)", second->p0, now));
    EXPECT_EQ(batch.kept(), 0u);
    // The miss dropped the runs but not the text they were read from, so both earlier views can
    // still be read. Freeing the answer on a miss would leave them dangling.
    EXPECT_EQ(second->p0, "c2");
    EXPECT_EQ(asked->value, "r1");
    // Nothing is served after the miss, not even the run that would have come next.
    EXPECT_FALSE(batch.serveView("$$PIPP^NAKAZY(.P0)", "c2", now));
}

TEST(AnswerBatch, anyOtherRunDropsWhatIsKept)
{
    using Clock = AnswerBatch::Clock;
    struct Case
    {
        const char* what;
        std::string code;
        std::string p0;
        Clock::duration after;
    };
    // Each row differs from the run that is next in one respect. "c2" belongs to the run after it,
    // which shows that the batch does not skip ahead. The last row matches in code and P0 and
    // fails by its age alone, one millisecond past kFreshFor.
    const Case cases[] = {
        {"another P0", "$$PIPP^NAKAZY(.P0)", "c2", {}},
        {"a P0 that differs in case", "$$PIPP^NAKAZY(.P0)", "C1", {}},
        {"another code", "$$ZAPYS^NAKAZY(.P0)", "c1", {}},
        {"the same code written otherwise", "$$PIPP^NAKAZY(.P0) ", "c1", {}},
        {"too late", "$$PIPP^NAKAZY(.P0)", "c1",
         AnswerBatch::kFreshFor + std::chrono::milliseconds(1)},
    };
    for (const Case& c : cases) {
        const Clock::time_point now = Clock::now();
        // A new batch for each case, because a miss empties it.
        AnswerBatch batch;
        ASSERT_TRUE(batch.takeAnswer(listingAnswer(), now));
        EXPECT_FALSE(batch.serve(c.code, c.p0, now + c.after)) << c.what;
        EXPECT_EQ(batch.kept(), 0u) << c.what;
        // Once dropped, not even the run that was next is served.
        EXPECT_FALSE(batch.serve("$$PIPP^NAKAZY(.P0)", "c1", now)) << c.what;
    }
}

TEST(AnswerBatch, aMalformedAnswerGivesNothingAndKeepsNothing)
{
    AnswerBatch batch;
    ASSERT_TRUE(batch.takeAnswer(listingAnswer(), AnswerBatch::Clock::now()));
    // The payload ends after its letter. Besides giving nothing, it has to drop the three runs the
    // answer before it left, or they could be served as if they followed this one.
    EXPECT_FALSE(batch.takeAnswer("A", AnswerBatch::Clock::now()));
    EXPECT_EQ(batch.kept(), 0u);
}

// The workstation checks the server's certificate with OpenSSL itself: each failure is told in
// the words (and, with Qt's Ukrainian texts loaded, the translation) that Qt's socket gave it.
TEST(ServerCertificate, aFailureIsToldInQtsWords)
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // must outlive it. The name is an array because argv needs writable characters.
    static int argc = 1;
    static char name[] = "test_remote_wire";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // Pairs OpenSSL's result with the Qt error whose words are expected. A wrong host name and a
    // wrong IP address are two results for OpenSSL and one for Qt.
    const struct
    {
        long openSsl;
        QSslError::SslError qt;
    } cases[] = {
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, QSslError::UnableToGetIssuerCertificate},
        {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE,
         QSslError::UnableToDecryptCertificateSignature},
        {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, QSslError::UnableToDecodeIssuerPublicKey},
        {X509_V_ERR_CERT_SIGNATURE_FAILURE, QSslError::CertificateSignatureFailed},
        {X509_V_ERR_CERT_NOT_YET_VALID, QSslError::CertificateNotYetValid},
        {X509_V_ERR_CERT_HAS_EXPIRED, QSslError::CertificateExpired},
        {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, QSslError::InvalidNotBeforeField},
        {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, QSslError::InvalidNotAfterField},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, QSslError::SelfSignedCertificate},
        {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, QSslError::SelfSignedCertificateInChain},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
         QSslError::UnableToGetLocalIssuerCertificate},
        {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, QSslError::UnableToVerifyFirstCertificate},
        {X509_V_ERR_CERT_REVOKED, QSslError::CertificateRevoked},
        {X509_V_ERR_INVALID_CA, QSslError::InvalidCaCertificate},
        {X509_V_ERR_PATH_LENGTH_EXCEEDED, QSslError::PathLengthExceeded},
        {X509_V_ERR_INVALID_PURPOSE, QSslError::InvalidPurpose},
        {X509_V_ERR_CERT_UNTRUSTED, QSslError::CertificateUntrusted},
        {X509_V_ERR_CERT_REJECTED, QSslError::CertificateRejected},
        {X509_V_ERR_HOSTNAME_MISMATCH, QSslError::HostNameMismatch},
        {X509_V_ERR_IP_ADDRESS_MISMATCH, QSslError::HostNameMismatch},
        {X509_V_ERR_UNSPECIFIED, QSslError::UnspecifiedError},
    };
    // English comes first: nothing in the loop unloads the Ukrainian texts, so the other order
    // would check both passes in Ukrainian.
    for (const bool ukrainian : {false, true}) {
        if (ukrainian) {
            ASSERT_TRUE(useUkrainianQtTexts(application));
        }
        // Both texts are made anew in each pass, so the expected one follows the language loaded
        // at that moment; one stored before the loading would stay English.
        for (const auto& c : cases)
            EXPECT_EQ(detail::untrustedText(c.openSsl).toStdString(),
                      QSslError(c.qt).errorString().toStdString())
                << c.openSsl << (ukrainian ? " (Ukrainian)" : "");
    }
}

} // namespace
} // namespace nakazy::remote
