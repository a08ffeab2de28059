/*
 * Checks the UPnP path from XML parsing through discovery to the SOAP calls that add, delete and
 * query port mappings. The first tests feed literal XML and URLs to the parsers. The later ones
 * run against loopback servers: a fake UDP responder hands out locations, and a fake HTTP device
 * serves the description and answers SOAP through a handler the test can replace. Recorded
 * requests show what was sent and how often, which is how the tests see retries, repeated fetches
 * and refusals made without traffic.
 */
#include "bv_net/portmap_upnp.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "portmap/fakes.hpp"

namespace bv_net::portmap {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttp;
using testing::FakeUdp;

// The extra text lands under the root before the device, where URLBase belongs. Nothing is
// escaped, so callers can pass raw markup or entities such as a&amp;b.
std::string description(std::string_view services, std::string_view extra = "") {
  return fmt::format(
      "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">{}<device>"
      "<serviceList>{}</serviceList></device></root>",
      extra, services);
}

std::string service(std::string_view type, std::string_view control) {
  return fmt::format("<service><serviceType>{}</serviceType><controlURL>{}</controlURL></service>",
                     type, control);
}

TEST(FindElement, IgnoresPrefixesAttributesAndComments) {
  const std::string_view xml =
      "<!-- <errorCode>1</errorCode> --><s:Envelope><s:Body><u:Fault a=\"1\">"
      "<UPnPError xmlns=\"x\"><errorCode >718</ns:ErrorCode></UPnPError></u:Fault></s:Body>";
  // The lower-case name still finds errorCode, so case is ignored. The commented-out 1 is skipped,
  // and the closing tag matches despite its ns prefix and the space in the opening tag.
  const auto e = find_element(xml, "errorcode", 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(xml.substr(e->content_start, e->content_end - e->content_start), "718");
  // The offset element_end lies just past the closing tag, so a caller can go on searching from
  // there. Calling rfind with position 0 tests for a prefix.
  EXPECT_EQ(xml.substr(e->element_end).rfind("</UPnPError>", 0), 0u);

  const std::string_view empty = "<a><controlURL/><b>x</b></a>";
  const auto c = find_element(empty, "controlURL", 0);
  ASSERT_TRUE(c);
  // A self-closing element is found with empty content, and its end lies right after the slash and
  // bracket. That differs from an element that is missing.
  EXPECT_EQ(c->content_start, c->content_end);
  EXPECT_EQ(c->element_end, empty.find("<b>"));

  // The first matching closing tag ends the element; a missing one gives nothing.
  const std::string_view nested = "<x><x>in</x>out</x>";
  const auto n = find_element(nested, "x", 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(nested.substr(n->content_start, n->content_end - n->content_start), "<x>in");
  EXPECT_FALSE(find_element("<a>never closed", "a", 0));
  // An unfinished opening tag does not match, nor does a longer name that merely begins with the
  // wanted one.
  EXPECT_FALSE(find_element("<a", "a", 0));
  EXPECT_FALSE(find_element("<ab>x</ab>", "a", 0));
}

TEST(XmlUnescape, DecodesOnceWithTheAmpersandLast) {
  // Decoding the ampersand first would turn &amp;lt; into &lt; and then into a bracket, which is
  // decoding twice. Numeric references such as &#65; stay as they are.
  EXPECT_EQ(xml_unescape("&amp;lt; &lt;a&gt; &quot;q&quot; &apos;s&apos; &#65;"),
            "&lt; <a> \"q\" 's' &#65;");
}

const Url kLocation{"192.168.1.1", "/desc/root.xml?x=1", 5000};

TEST(DeviceDescription, PrefersWanIpConnectionAndKeepsItsSpelling) {
  // The PPP service comes first in the document, so taking the first match would fail here. The
  // type is matched without regard to case but returned as the device wrote it, because the SOAP
  // namespace and SOAPAction header repeat it.
  const auto body = description(service("urn:schemas-upnp-org:service:WANPPPConnection:1", "/ppp") +
                                service("URN:SCHEMAS-UPNP-ORG:SERVICE:WANIPCONNECTION:1", "/ip"));
  const auto t = target_from_description(kLocation, "L", body);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->service_type, "URN:SCHEMAS-UPNP-ORG:SERVICE:WANIPCONNECTION:1");
  EXPECT_EQ(t->control, (Url{"192.168.1.1", "/ip", 5000}));
}

TEST(DeviceDescription, ResolvesControlUrls) {
  struct Case {
    Url location;
    std::string_view extra;  // URLBase and friends
    std::string_view control;
    Url want;
  };
  // A relative path replaces everything after the last slash of the base, query included:
  // /desc/root.xml?x=1 with ctl/IPConn gives /desc/ctl/IPConn. A path with a leading slash keeps
  // host and port, while a full URL replaces them, so 5000 becomes 49000. A URLBase that is not
  // blank takes the place of the location, giving port 6000. Outer spaces are trimmed and entities
  // decoded.
  const Case cases[] = {
      {kLocation, "", "ctl/IPConn", {"192.168.1.1", "/desc/ctl/IPConn", 5000}},
      {{"192.168.1.1", "/", 80}, "", "ctl/IPConn", {"192.168.1.1", "/ctl/IPConn", 80}},
      {kLocation, "", " /abs/ctl ", {"192.168.1.1", "/abs/ctl", 5000}},
      {kLocation, "", "HTTP://192.168.1.1:49000/upnp/ctl", {"192.168.1.1", "/upnp/ctl", 49000}},
      {kLocation, "<URLBase>  http://192.168.1.1:6000/base/  </URLBase>", "ctl",
       {"192.168.1.1", "/base/ctl", 6000}},
      {kLocation, "<URLBase>   </URLBase>", "ctl", {"192.168.1.1", "/desc/ctl", 5000}},
      {kLocation, "", "a&amp;b", {"192.168.1.1", "/desc/a&b", 5000}},
  };
  for (const auto& c : cases) {
    const auto body =
        description(service("urn:schemas-upnp-org:service:WANIPConnection:1", c.control), c.extra);
    const auto t = target_from_description(c.location, "L", body);
    ASSERT_TRUE(t) << c.control << ": " << t.error().display();
    EXPECT_EQ(t->control, c.want) << c.control;
  }
}

TEST(DeviceDescription, RefusesWhatCannotBeUsed) {
  struct Case {
    const char* name;
    std::string body;
    std::string_view error;
  };
  // The argument L reappears in some of the messages, so a failure can be tied to its description.
  // An empty control URL counts as having no service at all. A space inside the path is refused,
  // though outer spaces are trimmed, because it would split the HTTP request line.
  const Case cases[] = {
      {"empty control URL", description(service("urn:schemas-upnp-org:service:WANIPConnection:1", "")),
       "UPnP: no WAN connection service in L"},
      {"empty-element control URL",
       description("<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                   "<controlURL/></service>"),
       "UPnP: no WAN connection service in L"},
      {"other services only", description(service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3")),
       "UPnP: no WAN connection service in L"},
      {"bad URLBase",
       description(service("urn:schemas-upnp-org:service:WANIPConnection:1", "/c"), "<URLBase>ftp://x/</URLBase>"),
       "UPnP: unsupported URL \"ftp://x/\""},
      // A device may not aim our SOAP requests at a host outside the site.
      {"public control host",
       description(service("urn:schemas-upnp-org:service:WANIPConnection:1", "http://203.0.113.9/c")),
       "UPnP: refused control URL \"http://203.0.113.9/c\" in L"},
      {"control path with a space",
       description(service("urn:schemas-upnp-org:service:WANIPConnection:1", "a b")),
       "UPnP: unsupported URL \"a b\""},
  };
  for (const auto& c : cases) {
    const auto t = target_from_description(kLocation, "L", c.body);
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error().display(), c.error) << c.name;
  }
}

TEST(SsdpLocation, OnlyTheAnsweringHostOrThePrivateRanges) {
  const Ipv4 from{{192, 168, 1, 1}};
  EXPECT_TRUE(location_host_allowed(from, "192.168.1.1"));
  EXPECT_TRUE(location_host_allowed(from, "10.1.2.3"));
  EXPECT_TRUE(location_host_allowed(from, "172.31.0.1"));
  EXPECT_TRUE(location_host_allowed(from, "169.254.3.4"));
  EXPECT_FALSE(location_host_allowed(from, "172.32.0.1"));
  EXPECT_FALSE(location_host_allowed(from, "8.8.8.8"));
  EXPECT_FALSE(location_host_allowed(from, "127.0.0.1"));  // not ours to be sent to
  EXPECT_FALSE(location_host_allowed(from, "router.lan"));
  // Loopback is allowed when the answer itself came from that address. The discovery tests below
  // depend on this.
  EXPECT_TRUE(location_host_allowed(Ipv4{{127, 0, 0, 1}}, "127.0.0.1"));
}

TEST(SsdpSearch, RequestText) {
  // HOST names the SSDP multicast group even when the datagram goes elsewhere, as in the loopback
  // tests. The empty line at the end closes the header block.
  EXPECT_EQ(ssdp_search_request("urn:x"),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
            "ST: urn:x\r\n\r\n");
}

// A device server on loopback that serves one description and answers SOAP by a handler.
struct FakeDevice {
  // Tests may replace this after construction, since the server's handler looks it up again on
  // each request.
  std::function<FakeHttp::Reply(const std::string&)> soap = [](const std::string&) {
    return testing::http_ok("<ok/>");
  };
  std::string desc = description(service("urn:schemas-upnp-org:service:WANIPConnection:1", "/ctl"));
  // Declared after soap and desc because its handler reads both through this: they exist before
  // the server starts and are destroyed after it. The captured pointer also means a FakeDevice
  // must stay where it was built.
  FakeHttp http{[this](const std::string& request) {
    // The space after the path makes the match exact. Other GET requests get 404, and anything
    // else goes to the SOAP handler.
    if (request.rfind("GET /desc.xml ", 0) == 0) return testing::http_ok(desc);
    if (request.rfind("GET ", 0) == 0) return testing::http_status(404, "");
    return soap(request);
  }};
  std::string location() const { return fmt::format("http://127.0.0.1:{}/desc.xml", http.port()); }
  // Stands in for a discovery result so the SOAP tests can skip the search. The last field is the
  // local address, which upnp_add sends as NewInternalClient.
  UpnpTarget target() const {
    return UpnpTarget{Url{"127.0.0.1", "/ctl", http.port()},
                      "urn:schemas-upnp-org:service:WANIPConnection:1", Ipv4{{127, 0, 0, 1}}};
  }
};

std::string ssdp_answer(std::string_view location) {
  return fmt::format("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nLocation: {}\r\n\r\n", location);
}

Endpoint loopback(std::uint16_t port) { return Endpoint{Ipv4{{127, 0, 0, 1}}, port}; }

TEST(SsdpDiscover, FindsTheDeviceAndExaminesEachLocationOnce) {
  FakeDevice device;
  FakeUdp ssdp([&](const std::string& request) -> std::vector<std::string> {
    if (request.find("InternetGatewayDevice") == std::string::npos) return {};
    // The same location is offered twice for one search, so the single HTTP request counted below
    // shows that repeats are dropped.
    return {ssdp_answer(device.location()), ssdp_answer(device.location())};
  });
  const auto t = ssdp_discover(loopback(ssdp.port()), 1s);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->control, (Url{"127.0.0.1", "/ctl", device.http.port()}));
  EXPECT_EQ(device.http.requests().size(), 1u);
  EXPECT_EQ(ssdp.received().at(0), ssdp_search_request(kSearchTargets[0]));
}

TEST(SsdpDiscover, MovesOnFromABrokenDevice) {
  FakeDevice good;
  FakeHttp broken([](const std::string&) { return testing::http_status(500, "oops"); });
  const std::string broken_location = fmt::format("http://127.0.0.1:{}/desc.xml", broken.port());
  FakeUdp ssdp([&](const std::string& request) -> std::vector<std::string> {
    // The broken device answers one search target and the good one another, so the HTTP 500 must
    // not end the discovery. The port in the result tells which device was chosen.
    if (request.find("InternetGatewayDevice") != std::string::npos) return {ssdp_answer(broken_location)};
    if (request.find("WANIPConnection:1") != std::string::npos) return {ssdp_answer(good.location())};
    return {};
  });
  const auto t = ssdp_discover(loopback(ssdp.port()), 1s);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->control.port, good.http.port());
  EXPECT_EQ(broken.requests().size(), 1u);
}

TEST(SsdpDiscover, KeepsTheLastDeviceError) {
  FakeHttp broken([](const std::string&) { return testing::http_status(500, "oops"); });
  const std::string location = fmt::format("http://127.0.0.1:{}/desc.xml", broken.port());
  FakeUdp ssdp([&](const std::string&) -> std::vector<std::string> { return {ssdp_answer(location)}; });
  const auto t = ssdp_discover(loopback(ssdp.port()), 500ms);
  // A device did answer, so its failure is reported instead of the timeout that a silent network
  // gives in the next test.
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().display(),
            fmt::format("UPnP: device description {} returned HTTP 500", location));
}

TEST(SsdpDiscover, NoAnswerTimesOutAfterTheSecondBurst) {
  FakeUdp ssdp([](const std::string&) -> std::vector<std::string> { return {}; });
  const auto t = ssdp_discover(loopback(ssdp.port()), 300ms);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), PortMapError::timeout());
  // The second burst must fall within the 300 ms, and a third must not.
  EXPECT_EQ(ssdp.received().size(), 8u);  // two bursts of four search targets
}

TEST(SsdpDiscover, RefusesLocationsElsewhereAndCapsTheDevices) {
  // A public location is refused without a fetch; distinct local ones stop at the cap.
  FakeHttp broken([](const std::string&) { return testing::http_status(500, ""); });
  // The handler counts up while the test body reads the total, hence the atomic. The running
  // number also makes each path new (/d0.xml, /d1.xml), so dropping repeats cannot be mistaken for
  // the cap.
  std::atomic<int> offered{0};
  FakeUdp ssdp([&](const std::string&) -> std::vector<std::string> {
    std::vector<std::string> out = {ssdp_answer("http://203.0.113.9/desc.xml")};
    for (int i = 0; i < 4; ++i)
      out.push_back(ssdp_answer(fmt::format("http://127.0.0.1:{}/d{}.xml", broken.port(), offered++)));
    return out;
  });
  const auto t = ssdp_discover(loopback(ssdp.port()), 1s);
  ASSERT_FALSE(t);
  // Without more offers than the cap, the next check would prove nothing.
  EXPECT_GT(offered.load(), static_cast<int>(kMaxDevicesPerDiscovery));
  // The refused public location uses up one place under the cap although it is never fetched, so
  // one fewer request reaches the server.
  EXPECT_EQ(broken.requests().size(), kMaxDevicesPerDiscovery - 1);
  EXPECT_NE(t.error().display().find("returned HTTP 500"), std::string::npos);
}

TEST(Soap, BodyAndHeaders) {
  FakeDevice device;
  // Covers escaping and an empty value: x<&>y must arrive as x&lt;&amp;&gt;y, and NewB must still
  // be sent as an element with nothing in it.
  ASSERT_TRUE(soap_call(device.target(), "AddPortMapping", {{"NewA", "x<&>y"}, {"NewB", ""}}, 1s));
  const std::string request = device.http.requests().at(0);
  const std::string body =
      "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
      "<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
      "<NewA>x&lt;&amp;&gt;y</NewA><NewB></NewB></u:AddPortMapping></s:Body></s:Envelope>\r\n";
  EXPECT_NE(request.find("\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
                         "SOAPAction: \"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"\r\n"
                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"),
            std::string::npos);
  // The 4 skips the empty line after the headers. Comparing the whole rest also catches stray
  // bytes after the body.
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
}

// The spaces around the code are deliberate input: the parser has to trim them before reading the
// number.
std::string fault(std::string_view code, std::string_view description) {
  return fmt::format(
      "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode> {} </errorCode>"
      "<errorDescription>{}</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>",
      code, description);
}

TEST(Soap, FaultsBecomeRouterRefusals) {
  struct Case {
    int status;
    std::string body;
    std::string_view error;
  };
  // A readable errorCode wins over the HTTP status, and +402 reads as 402. The description is
  // trimmed and decoded once, so &amp;lt; becomes &lt;, and it is left out when absent. With no
  // code, or one like x1, the message falls back to the HTTP status.
  const Case cases[] = {
      {500, fault("718", "ConflictInMappingEntry"),
       "refused by the router: UPnP error 718 ConflictInMappingEntry"},
      {500, fault("+402", " Bad &amp;lt; Args "), "refused by the router: UPnP error 402 Bad &lt; Args"},
      {500, "<errorCode>606</errorCode>", "refused by the router: UPnP error 606"},
      {500, "<html>no</html>", "UPnP: AddPortMapping failed with HTTP 500"},
      {401, fault("x1", "bad"), "UPnP: AddPortMapping failed with HTTP 401"},
  };
  for (const auto& c : cases) {
    FakeDevice device;
    device.soap = [&](const std::string&) { return testing::http_status(c.status, c.body); };
    const auto r = upnp_add(device.target(), 28000, 28000, 3600, 1s);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().display(), c.error);
  }
}

TEST(Soap, AddRetriesPermanentOnlyAfter725) {
  FakeDevice device;
  device.soap = [](const std::string& request) {
    // The closing bracket in the pattern makes it match a lease of exactly 0. Other leases get
    // error 725.
    if (request.find("<NewLeaseDuration>0<") != std::string::npos) return testing::http_ok("<ok/>");
    return testing::http_status(500, fault("725", "OnlyPermanentLeasesSupported"));
  };
  const auto granted = upnp_add(device.target(), 28000, 28001, 3600, 1s);
  ASSERT_TRUE(granted) << granted.error().display();
  // The caller gets the lease that was granted, here 0 for a permanent mapping, and not the 3600 s
  // it asked for.
  EXPECT_EQ(*granted, Duration::zero());
  const auto requests = device.http.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Different ports show that the arguments are not swapped: upnp_add takes the internal port
  // 28000 first and the external port 28001 second.
  EXPECT_NE(requests[0].find("<NewRemoteHost></NewRemoteHost><NewExternalPort>28001</NewExternalPort>"
                             "<NewProtocol>UDP</NewProtocol><NewInternalPort>28000</NewInternalPort>"
                             "<NewInternalClient>127.0.0.1</NewInternalClient><NewEnabled>1</NewEnabled>"
                             "<NewPortMappingDescription>OpenBV</NewPortMappingDescription>"
                             "<NewLeaseDuration>3600</NewLeaseDuration>"),
            std::string::npos);

  // A lease of 0 that meets 725 is not retried.
  FakeDevice permanent;
  permanent.soap = [](const std::string&) { return testing::http_status(500, fault("725", "")); };
  const auto r = upnp_add(permanent.target(), 28000, 28000, 0, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "refused by the router: UPnP error 725");
  EXPECT_EQ(permanent.http.requests().size(), 1u);

  // Leases above 32 bits are sent as the largest one.
  FakeDevice big;
  // 1 << 40 is above 4294967295, the largest 32-bit value, and the returned lease is the reduced
  // one.
  EXPECT_EQ(upnp_add(big.target(), 1, 1, 1ull << 40, 1s).value(), std::chrono::seconds(4294967295u));
}

TEST(Soap, ExternalAddress) {
  struct Case {
    std::string body;
    std::optional<Ipv4> want;
  };
  const Case cases[] = {
      {"<u:r><NewExternalIPAddress> 198.51.100.4 </NewExternalIPAddress></u:r>", Ipv4{{198, 51, 100, 4}}},
      {"<NewExternalIPAddress>0.0.0.0</NewExternalIPAddress>", std::nullopt},
      {"<NewExternalIPAddress></NewExternalIPAddress>", std::nullopt},
      {"<NewExternalIPAddress>1.2.3</NewExternalIPAddress>", std::nullopt},
      {"<nothing/>", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeDevice device;
    device.soap = [&](const std::string&) { return testing::http_ok(c.body); };
    const auto r = upnp_external_ip(device.target(), 1s);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(*r, c.want) << c.body;
  }
}

TEST(Soap, DeleteTreats714AsDone) {
  FakeDevice gone;
  // Error 714 says the mapping does not exist, which is the state a delete wants, so it counts as
  // success. Other codes, such as 501 below, still reach the caller.
  gone.soap = [](const std::string&) { return testing::http_status(500, fault("714", "NoSuchEntryInArray")); };
  EXPECT_TRUE(upnp_delete(gone.target(), 28000, 1s));
  FakeDevice other;
  other.soap = [](const std::string&) { return testing::http_status(500, fault("501", "ActionFailed")); };
  const auto r = upnp_delete(other.target(), 28000, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "refused by the router: UPnP error 501 ActionFailed");
}

TEST(Soap, NeverPostsToAPublicAddress) {
  // Refused before any connection is made; nothing leaves the machine.
  const UpnpTarget target{Url{"203.0.113.9", "/ctl", 80}, "urn:schemas-upnp-org:service:WANIPConnection:1",
                          Ipv4{{192, 168, 1, 2}}};
  const auto r = upnp_add(target, 28000, 28000, 3600, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "UPnP: refused to send SOAP to public address 203.0.113.9");
}

}  // namespace
}  // namespace bv_net::portmap
