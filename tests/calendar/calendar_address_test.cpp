/*
 * Tests the path a typed calendar address takes before a connection, and the two things handled
 * around it: sealed secrets and WebDAV answers. An address is first parsed into origin and path,
 * then its host is resolved and judged by numeric range, with an allow-list of host and port as
 * the exception. Paths sent by a server go through a similar check against the linked origin. In
 * the tables for addresses and paths an empty expected text means refusal, which works because an
 * accepted origin or path is not empty. Apart from resolving host names, the tests need no server.
 */
#include "functions/calendar_remote.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

using namespace morvane::backend;

namespace {

// A numeric address as the resolver gives it.
bool refused(const char *text)
{
    // The storage starts zeroed and has room for either family. inet_pton fills in just the
    // address bytes, so the family has to be set by hand afterwards; refusedCalendarAddress
    // receives a bare pointer and has nothing else to tell the layout by.
    sockaddr_storage storage{};
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in *>(&storage)->sin_addr) == 1) {
        storage.ss_family = AF_INET;
    } else if (inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_addr) == 1) {
        storage.ss_family = AF_INET6;
    } else {
        // Ends the run at once, so that a typing error in the table cannot pass for a refused or
        // an accepted address.
        qFatal("not an address: %s", text);
    }
    return refusedCalendarAddress(reinterpret_cast<const sockaddr *>(&storage));
}

} // namespace

// The checks a typed CalDAV address passes before the backend connects anywhere: its form, the
// ranges it may not reach, and the allow-list.
class CalendarAddressTest : public QObject
{
    Q_OBJECT

private slots:
    void form_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("origin"); // empty: refused
        QTest::addColumn<QString>("path");
        // An address without a path gets "/", and an origin without an explicit port shows none.
        QTest::newRow("plain") << "https://cloud.example.it"
                               << "https://cloud.example.it"
                               << "/";
        // The host is lower-cased, the path is kept and the fragment is dropped, since it is never
        // sent to a server. The port stays in the origin.
        QTest::newRow("port and path") << "https://Cloud.Example.it:8443/remote.php/dav#x"
                                       << "https://cloud.example.it:8443"
                                       << "/remote.php/dav";
        // The brackets must remain in the origin. Without them the port could not be told from the
        // last group of the address.
        QTest::newRow("IPv6 literal") << "https://[2001:db8::1]:444/dav"
                                      << "https://[2001:db8::1]:444"
                                      << "/dav";
        QTest::newRow("http") << "http://cloud.example.it"
                              << ""
                              << "";
        QTest::newRow("no host") << "https:///dav"
                                 << ""
                                 << "";
        QTest::newRow("user information") << "https://mario@cloud.example.it/"
                                          << ""
                                          << "";
        QTest::newRow("user and password") << "https://mario:pw@cloud.example.it/"
                                           << ""
                                           << "";
        // A colon with nothing after it is refused and not read as the default port 443.
        QTest::newRow("empty port") << "https://cloud.example.it:/"
                                    << ""
                                    << "";
        // Ports end at 65535, so 70000 does not fit in 16 bits and must not wrap round to another
        // port.
        QTest::newRow("port out of range") << "https://cloud.example.it:70000/"
                                           << ""
                                           << "";
        QTest::newRow("blank inside") << "https://cloud example.it/"
                                      << ""
                                      << "";
        // The text holds a single backslash. Some URL parsers read it as a slash, which makes
        // cloud.example.it the host, while others see user information in front of evil.it.
        // Refusing it leaves no room for two readings.
        QTest::newRow("backslash") << "https://cloud.example.it\\@evil.it/"
                                   << ""
                                   << "";
    }

    void form()
    {
        QFETCH(QString, typed);
        QFETCH(QString, origin);
        QFETCH(QString, path);
        const auto parsed = parseHttpsAddress(typed.toStdString());
        QCOMPARE(parsed.has_value(), !origin.isEmpty());
        // Origin and path exist only after a successful parse. A row that expects refusal ends
        // with the check above.
        if (parsed) {
            QCOMPARE(QString::fromStdString(parsed->origin()), origin);
            QCOMPARE(QString::fromStdString(parsed->path), path);
        }
    }

    // What a server's href or Location resolves to on the linked origin: a path stored after the
    // origin and read again as an address, so nothing the address check refuses.
    void hrefs_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("path"); // empty: refused
        QTest::newRow("absolute path") << "/remote.php/dav/calendars/mario/"
                                       << "/remote.php/dav/calendars/mario/";
        QTest::newRow("absolute path, fragment dropped") << "/dav/x.ics#frag"
                                                         << "/dav/x.ics";
        // The origin is compared without regard to case and then removed. The query belongs to the
        // path and stays, the fragment goes.
        QTest::newRow("same origin") << "https://CLOUD.example.it:8443/dav/?a=b#c"
                                     << "/dav/?a=b";
        // No port means 443 for https, which differs from 8443, so this is another origin even
        // though the host is the same.
        QTest::newRow("another port") << "https://cloud.example.it/dav/"
                                      << "";
        QTest::newRow("another host") << "https://evil.example.it:8443/dav/"
                                      << "";
        // It starts with a slash like an absolute path, but the two slashes introduce a new host.
        QTest::newRow("scheme-relative") << "//evil.example.it/dav/"
                                         << "";
        // The origin is right, but what remains is "//evil.example.it/dav/", which would name
        // another host if it were read as a reference. It has to be refused after the origin is
        // removed, not just before.
        QTest::newRow("same origin, its path scheme-relative") << "https://cloud.example.it:8443//evil.example.it/dav/"
                                                               << "";
        // Relative references are refused, not joined to the path of the linked address.
        QTest::newRow("relative") << "dav/x.ics"
                                  << "";
        QTest::newRow("blank in the path") << "/dav/my calendar/"
                                           << "";
        // A line break in the path would end the request line and let the rest pass as a header of
        // its own.
        QTest::newRow("line break in the path") << "/dav/x\r\nHost: evil.example.it"
                                                << "";
        QTest::newRow("backslash in the path") << "/dav\\x"
                                               << "";
    }

    void hrefs()
    {
        QFETCH(QString, href);
        QFETCH(QString, path);
        // The base has a path of its own, and none of the expected results contains it unless the
        // href brings it along.
        const auto origin = parseHttpsAddress("https://cloud.example.it:8443/remote.php/dav");
        QVERIFY(origin);
        const auto resolved = davPathOf(*origin, href.toStdString());
        QCOMPARE(QString::fromStdString(resolved.value_or("")), path);
    }

    void ranges_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refusedAddress");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("loopback elsewhere in 127/8") << "127.10.0.5" << true;
        QTest::newRow("private 10/8") << "10.1.2.3" << true;
        // The prefix of 12 bits fixes the upper half of the second byte, so the range runs from
        // 172.16 to 172.31. This row lies at its upper end, and 172.32 in the next row is outside.
        QTest::newRow("private 172.16/12") << "172.31.255.1" << true;
        QTest::newRow("just past 172.16/12") << "172.32.0.1" << false;
        QTest::newRow("private 192.168/16") << "192.168.1.10" << true;
        QTest::newRow("link-local") << "169.254.169.254" << true;
        // Ten bits cover 100.64 to 100.127, hence 100.100 is inside and 100.128 is the first value
        // past the end.
        QTest::newRow("shared 100.64/10") << "100.100.0.1" << true;
        QTest::newRow("just past 100.64/10") << "100.128.0.1" << false;
        QTest::newRow("multicast") << "224.0.0.251" << true;
        QTest::newRow("unspecified") << "0.0.0.0" << true;
        QTest::newRow("broadcast") << "255.255.255.255" << true;
        QTest::newRow("protocol assignments 192.0.0/24") << "192.0.0.8" << true;
        // Fifteen bits cover exactly 198.18 and 198.19, so 198.20 is accepted again.
        QTest::newRow("benchmarking 198.18/15") << "198.19.255.1" << true;
        QTest::newRow("just past 198.18/15") << "198.20.0.1" << false;
        QTest::newRow("reserved 240/4") << "240.0.0.1" << true;
        QTest::newRow("public") << "93.184.216.34" << false;
        QTest::newRow("v6 loopback") << "::1" << true;
        QTest::newRow("v6 unspecified") << "::" << true;
        QTest::newRow("v6 link-local") << "fe80::1" << true;
        QTest::newRow("v6 unique-local") << "fd12:3456::1" << true;
        QTest::newRow("v6 multicast") << "ff02::1" << true;
        // An IPv4 address written in mapped form is judged by the IPv4 address inside it. Loopback
        // and private ones are refused, the public one two rows below is accepted.
        QTest::newRow("v4-mapped loopback") << "::ffff:127.0.0.1" << true;
        QTest::newRow("v4-mapped private") << "::ffff:10.0.0.1" << true;
        QTest::newRow("v4-mapped public") << "::ffff:93.184.216.34" << false;
        QTest::newRow("v4-compatible loopback") << "::127.0.0.1" << true;
        QTest::newRow("v4-compatible private") << "::192.168.1.1" << true;
        // The last 32 bits carry the IPv4 address: 7f00:1 is 127.0.0.1. As with the mapped form,
        // the embedded address decides, so a public one passes.
        QTest::newRow("NAT64 of loopback") << "64:ff9b::7f00:1" << true;
        QTest::newRow("NAT64 of link-local") << "64:ff9b::169.254.169.254" << true;
        QTest::newRow("NAT64 of a public address") << "64:ff9b::93.184.216.34" << false;
        QTest::newRow("v6 public") << "2a00:1450:4001::1" << false;
        // Prefixes that carry another network's address or reach no public server.
        QTest::newRow("6to4 of loopback") << "2002:7f00:1::1" << true;
        QTest::newRow("6to4 of a public address") << "2002:5db8:d822::1" << true;
        QTest::newRow("Teredo") << "2001:0:4136:e378:8000:63bf:3fff:fdd2" << true;
        QTest::newRow("benchmarking 2001:2::/48") << "2001:2::1" << true;
        // The prefix of 23 bits leaves 9 bits of the second group free, so it ends at 2001:1ff and
        // 2001:200 is already outside.
        QTest::newRow("end of 2001::/23") << "2001:1ff:ffff::1" << true;
        QTest::newRow("just past 2001::/23") << "2001:200::1" << false;
        QTest::newRow("documentation 2001:db8::/32") << "2001:db8::1" << true;
        // Twenty bits fix the first digit of the second group at 0. The range therefore ends at
        // 3fff:0fff, and 3fff:1000 is past it.
        QTest::newRow("documentation 3fff::/20") << "3fff:fff::1" << true;
        QTest::newRow("just past 3fff::/20") << "3fff:1000::1" << false;
        QTest::newRow("SRv6 5f00::/16") << "5f00::1" << true;
        // This form has an extra zero group after ffff and is not the mapped form. It is refused
        // as a whole, as the public address in the next row shows.
        QTest::newRow("v4-translated of loopback") << "::ffff:0:7f00:1" << true;
        QTest::newRow("v4-translated of a public address") << "::ffff:0:5db8:d822" << true;
        // a00:1 is 10.0.0.1. Unlike 64:ff9b:: above, the prefix 64:ff9b:1:: is refused even with a
        // public address inside.
        QTest::newRow("NAT64 local-use of a private address") << "64:ff9b:1::a00:1" << true;
        QTest::newRow("NAT64 local-use of a public address") << "64:ff9b:1::5db8:d822" << true;
        QTest::newRow("site-local fec0::/10") << "fec0::1" << true;
        QTest::newRow("discard-only 100::/64") << "100::1" << true;
        // 2000::/3 covers first groups from 2000 to 3fff. 4000 is the first one past it, while
        // 3fff:ffff below is still inside and also clear of 3fff::/20.
        QTest::newRow("reserved, outside 2000::/3") << "4000::1" << true;
        QTest::newRow("last of 2000::/3") << "3fff:ffff::1" << false;
    }

    void ranges()
    {
        QFETCH(QString, address);
        QFETCH(bool, refusedAddress);
        QCOMPARE(refused(address.toLatin1().constData()), refusedAddress);
    }

    // A name is judged by what it resolves to; only the exact host:port of the allow-list passes.
    void resolution_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("allowHosts");
        QTest::addColumn<int>("outcome"); // ResolveFailure
        QTest::newRow("name resolving to loopback")
            << "https://localhost:8443/" << QStringList{} << int(ResolveFailure::Refused);
        QTest::newRow("loopback literal") << "https://127.0.0.1:8443/" << QStringList{} << int(ResolveFailure::Refused);
        // The entry lifts the refusal of loopback, but for this port only: in the next row port
        // 8444 is refused against the same entry.
        QTest::newRow("allow-listed") << "https://127.0.0.1:8443/" << QStringList{"127.0.0.1:8443"}
                                      << int(ResolveFailure::None);
        QTest::newRow("allow-listed host, another port")
            << "https://127.0.0.1:8444/" << QStringList{"127.0.0.1:8443"} << int(ResolveFailure::Refused);
        // The .invalid domain is reserved and never resolves. The outcome must differ from a
        // refusal, so that the two causes can be told apart.
        QTest::newRow("unresolvable") << "https://no-such-host.invalid/" << QStringList{}
                                      << int(ResolveFailure::Unresolved);
        QTest::newRow("6to4 literal") << "https://[2002:7f00:1::1]:8443/" << QStringList{}
                                      << int(ResolveFailure::Refused);
        // The allow-list entry is host, colon and port without brackets, even for IPv6, although
        // the address itself is typed with brackets.
        QTest::newRow("allow-listed 6to4 literal") << "https://[2002:7f00:1::1]:8443/"
                                                   << QStringList{"2002:7f00:1::1:8443"} << int(ResolveFailure::None);
    }

    void resolution()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, allowHosts);
        QFETCH(int, outcome);
        std::set<std::string> allowed;
        for (const QString &host : allowHosts)
            allowed.insert(host.toStdString());
        // Preset to a failure, so a row that expects None proves that the call sets the value on
        // success.
        ResolveFailure failure = ResolveFailure::Unresolved;
        // The parsed address is used without a check, so the rows of this table must hold
        // addresses that parseHttpsAddress accepts.
        const auto pinned = resolveCalendarHost(*parseHttpsAddress(typed.toStdString()), allowed, &failure);
        QCOMPARE(int(failure), outcome);
        QCOMPARE(pinned.has_value(), outcome == int(ResolveFailure::None));
        // The pinned address equals the host because the two rows that pass use numeric literals.
        // For a name it would be the address the name resolves to.
        if (pinned)
            QCOMPARE(QString::fromStdString(*pinned), QString::fromStdString(parseHttpsAddress(typed.toStdString())->host));
    }

    // A sealed secret opens only with the context it was sealed for and is not the plain text.
    void sealing()
    {
        // The sealing functions take no key as an argument and use the one from the settings, so
        // the settings must be in place before the first call.
        CalendarSettings settings;
        settings.key = std::string(32, '\x5a');
        setCalendarSettings(settings);
        const std::string sealed = sealCalendarSecret("segreto", "row-1");
        QVERIFY(sealed.find("segreto") == std::string::npos);
        QCOMPARE(openCalendarSecret(sealed, "row-1").value_or(""), std::string("segreto"));
        QVERIFY(!openCalendarSecret(sealed, "row-2"));
        std::string tampered = sealed;
        // Changes one character in the middle to a value that is certain to differ: an A becomes
        // B, anything else becomes A. Opening must then fail and not return a damaged text.
        tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
        QVERIFY(!openCalendarSecret(tampered, "row-1"));
    }

    // WebDAV answers: properties of the 200 propstat only, and no document type at all.
    void multistatus()
    {
        // The pieces join into a single document. The response has two propstat blocks, one with
        // status 200 and one with 404, and the getetag sits in the second.
        const std::string answer =
            R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">)"
            R"(<d:response><d:href>/alice/lavoro/</d:href>)"
            R"(<d:propstat><d:prop><d:displayname>Lavoro &amp; casa</d:displayname><d:resourcetype><d:collection/><c:calendar/></d:resourcetype>)"
            R"(<c:supported-calendar-component-set><c:comp name="VEVENT"/></c:supported-calendar-component-set></d:prop>)"
            R"(<d:status>HTTP/1.1 200 OK</d:status></d:propstat>)"
            R"(<d:propstat><d:prop><d:getetag/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>)"
            R"(</d:response></d:multistatus>)";
        const auto parsed = parseMultistatus(answer);
        QVERIFY(parsed && parsed->size() == 1);
        // Points into the parsed list, which must stay alive while the checks below use it.
        const DavResponse &response = parsed->front();
        QCOMPARE(response.href, std::string("/alice/lavoro/"));
        // Properties are keyed by namespace and local name, so the prefix the server happens to
        // choose does not matter. The &amp; entity is already decoded in the text.
        QCOMPARE(response.properties.at("{DAV:}displayname").text, std::string("Lavoro & casa"));
        QVERIFY(response.properties.at("{DAV:}resourcetype").elements.count("{urn:ietf:params:xml:ns:caldav}calendar"));
        QCOMPARE(response.properties.at("{urn:ietf:params:xml:ns:caldav}supported-calendar-component-set").comps,
                 std::vector<std::string>{"VEVENT"});
        QVERIFY(!response.properties.count("{DAV:}getetag"));

        // The document declares its own entity and uses it in the href. It is refused because of
        // the document type, with no attempt to expand it.
        const std::string entities =
            R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaa">]>)"
            R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>&a;</d:href></d:response></d:multistatus>)";
        QVERIFY(!parseMultistatus(entities));
        // The lower-case spelling and the external reference must be refused too.
        const std::string external = R"(<?xml version="1.0"?><!doctype m SYSTEM "http://127.0.0.1:1/x.dtd">)"
                                     R"(<d:multistatus xmlns:d="DAV:"/>)";
        QVERIFY(!parseMultistatus(external));
        // Here there is no document type at all, and an entity that was never declared still makes
        // the answer invalid. The last check refuses well-formed markup whose root is not a
        // multistatus.
        QVERIFY(!parseMultistatus(
            R"(<d:multistatus xmlns:d="DAV:"><d:response>&undeclared;</d:response></d:multistatus>)"));
        QVERIFY(!parseMultistatus("<html>not dav</html>"));
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include has to follow the class,
// which is defined in this source file and needs its generated code here.
QTEST_GUILESS_MAIN(CalendarAddressTest)
#include "calendar_address_test.moc"
