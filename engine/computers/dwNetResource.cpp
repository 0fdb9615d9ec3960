/*
 * Holds one network resource and uses it to list what lies below it, to connect to it and to turn
 * network error numbers into readable messages. EnumChildResources is the core: the search for
 * machines calls it again and again from a fresh root, and the search for shares calls it once on
 * a server. Each entry found becomes a new object through Load, with the same language choice as
 * its parent. Milder enumeration errors are logged and end in a missing or shorter list, while the
 * others go through RaiseNetError, which records the number and picks the text.
 */
#include "engine/computers/dwNetResource.h"

#include <array>

#include "engine/foundation/clsLogging.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

constexpr int32_t kNotAServer = 31000;

template <size_t N>
bool OneOf(int32_t number, const std::array<int32_t, N>& numbers) {
  for (int32_t n : numbers)
    if (n == number) return true;
  return false;
}

// The built-in English texts by their text numbers.
std::string EnglishText(int16_t number) {
  switch (number) {
    case 11:
      return "The network providor";
    case 12:
      return "returned the following error:";
    case 13:
      return "A DLL networkerror occurred; DLL errornumber:";
    case 14:
      return "The error occured in";
    case 91:
      return "Username and/or password are incorrect, please try again";
    case 92:
      return "A logon (time) restriction has been set.\r\n\r\nDisable the restriction on #$ and "
             "try again.";
    case 93:
      return "The user with username #$ is not allowed to logon on #$.\r\n\r\nUse another "
             "username or make sure this username will be allowed.";
    case 94:
      return "The password on #$ has expired.\r\n\r\nChange your password on #$ and try again";
    case 95:
      return "The computer #$ is not available. Please check if the computer is up and running "
             "and try again.";
    case 103:
      return "The computer(s) on your network cannot be detected.\r\nPlease check if your network "
             "connection is working and if your computer is still running. It could have gone in "
             "standby mode.";
    case 112:
      return "Login to network resource is required. If you have supplied a username and/or "
             "password they can be incorrect. Please retry";
    case 130:
      return "Logging on to the network with your username was not possible.\r\nPlease check your "
             "network connection and/or restart your computer and try again";
    // An unlisted number gives an empty text, not an error.
    default:
      return "";
  }
}

// Fills the "#$" markers in order, as the language object does: a value is
// used only while every value before it is non-empty.
std::string Fill(std::string text, const std::string& value1, const std::string& value2) {
  // Text 93 with "ann" and "PC2" begins "The user with username ann is not allowed to logon on
  // PC2." If value1 is empty, both markers stay as they are, even when value2 has text.
  for (const std::string* value : {&value1, &value2}) {
    if (value->empty()) break;
    const size_t at = text.find("#$");
    if (at == std::string::npos) break;
    text.replace(at, 2, *value);
  }
  return text;
}

// Keeps "not given" apart from "given but empty": the first becomes a null pointer, the second a
// pointer to an empty string. The pointer is good only while the optional lives and is unchanged.
const char* NullOr(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

dwNetResource::dwNetResource(FoundationContext& ctx) : ctx_(ctx) {}

// Adds a closing NUL unless one is there, so "PC2" grows from 3 to 4 bytes and a second call
// changes nothing. Empty text stays empty, without a NUL.
std::string dwNetResource::Terminated(const std::string& text) {
  if (text.empty() || text.back() == '\0') return text;
  return text + '\0';
}

// Drops the last character without checking that it is a NUL, so the text must be terminated. An
// empty text and a lone NUL both give an empty result.
std::string dwNetResource::Unterminated(const std::string& text) {
  if (text.size() < 2) return "";
  return text.substr(0, text.size() - 1);
}

// The fields carry a closing NUL inside the string, which the network call must not see as part of
// the name; each text is therefore cut at its first NUL.
os::NetResource dwNetResource::Record() const {
  const auto c_string = [](const std::string& text) { return text.substr(0, text.find('\0')); };
  return {scope_,
          type_,
          display_type_,
          usage_,
          c_string(local_name_),
          c_string(remote_name_),
          c_string(comment_),
          c_string(provider_)};
}

// Takes over an entry from an enumeration. The NUL is added even to an empty field, which then
// holds one byte, so testing the raw field with empty() would not tell whether there is a name.
void dwNetResource::Load(const os::NetResource& buffer) {
  scope_ = buffer.dwScope;
  type_ = buffer.dwType;
  display_type_ = buffer.dwDisplayType;
  usage_ = buffer.dwUsage;
  local_name_ = buffer.lpLocalName + '\0';
  remote_name_ = buffer.lpRemoteName + '\0';
  comment_ = buffer.lpComment + '\0';
  provider_ = buffer.lpProvider + '\0';
  // From here on EnumChildResources starts at this record and not at the top of the network.
  is_no_network_root_ = true;
}

void dwNetResource::Log(const std::string& line) const {
  if (ctx_.mainLog != nullptr) ctx_.mainLog->WriteToLog(line);
}

// Gives nullopt when the enumeration could not be opened for one of the milder reasons. A list,
// even an empty one, means that it was opened, though it may have stopped early.
std::optional<NetResources> dwNetResource::EnumChildResources(int32_t dwScope, int32_t dwType,
                                                              int32_t dwUsage) {
  os::Network& network = ctx_.machine().network();
  const os::NetResource record = Record();
  int32_t handle = 0;
  // A null record asks for the top of the network; otherwise the listing covers what lies below
  // this resource.
  const int32_t opened = network.WNetOpenEnumA(dwScope, dwType, dwUsage,
                                               is_no_network_root_ ? &record : nullptr, handle);
  if (opened != 0) {
    // These numbers mean that this branch cannot be listed now, which should not stop a walk over
    // the rest. Nothing was opened, so there is no handle to close.
    if (OneOf(opened, std::array{5, 50, 53, 64, 67, 87, 1203, 1222, 1244})) {
      Log("dwNetResource.EnumChildResources: NONfatal err# from WnetOpenEnumRoot/WnetOpenEnum: " +
          std::to_string(opened));
      return std::nullopt;
    }
    Log("dwNetResource.EnumChildResources: FATAL err# from WnetOpenEnumRoot/WnetOpenEnum: " +
        std::to_string(opened));
    RaiseNetError(network.LastError(),
                  std::string("EnumChildResources->") +
                      (is_no_network_root_ ? "WNetOpenEnum" : "WNetOpenEnumRoot"));
  }

  NetResources found;
  for (;;) {
    os::NetResource entry;
    // One entry is asked for per call, so each successful call fills exactly the one record that
    // is loaded below.
    int32_t count = 1;
    const int32_t result = network.WNetEnumResourceA(handle, count, entry);
    if (result == 0) {
      auto child = std::make_shared<dwNetResource>(ctx_);
      // The child raises its own errors later, so it needs the same choice of message texts.
      child->UseLanguages(use_languages_);
      child->Load(entry);
      found.push_back(std::move(child));
      continue;
    }
    // What was found so far is kept, and the break leads to the normal close. The list is shorter
    // than the one for opening: 50 and 87 are fatal here.
    if (OneOf(result, std::array{5, 53, 64, 67, 1203, 1222, 1244})) {
      Log("dwNetResource.EnumChildResources: NONfatal err# from WNetEnumResource: " +
          std::to_string(result));
      break;
    }
    // This is the normal end of the listing, and the only way out that logs the names found.
    if (result == os::kErrNoMoreItems) {
      for (const auto& resource : found)
        Log("WNetEnumResource found resource: " + resource->RemoteName());
      break;
    }
    Log("dwNetResource.EnumChildResources: FATAL err# from WNetEnumResource: " +
        std::to_string(result));
    // Read before the close, since closing is itself a network call and could replace the number.
    const int32_t last_error = network.LastError();
    network.WNetCloseEnum(handle);  // the enumeration is not left open
    RaiseNetError(last_error, "EnumChildResources->WNetEnumResource");
  }
  // A failed close is reported as an error too, even when the listing itself went well.
  if (network.WNetCloseEnum(handle) != 0)
    RaiseNetError(network.LastError(), "EnumChildResources->WNetCloseEnum");
  return found;
}

int32_t dwNetResource::WNetAddConnection2(const std::optional<std::string>& lpPassWord,
                                          const std::optional<std::string>& lpUser,
                                          int32_t dwConnection) {
  os::Network& network = ctx_.machine().network();
  // Stored before the call because RaiseNetError puts the user name into the texts for 1329, 1330
  // and 1331. A name that was not given is kept as empty.
  user_name_ = lpUser.value_or("");
  const int32_t result =
      network.WNetAddConnection2A(Record(), NullOr(lpPassWord), NullOr(lpUser), dwConnection);
  if (result != 0) {
    if (ctx_.gbEXLOG)
      Log("dwNetresource.WnetAddconnection2: lres= " + std::to_string(result) +
          " dllerrorcode: " + std::to_string(network.LastError()));
    RaiseNetError(result, "WNetAddConnection2");
  }
  return result;
}

// Connects like WNetAddConnection2 but also hands over a window, which Windows uses as the owner
// of any logon dialog it shows.
int32_t dwNetResource::WNetAddConnection3(int32_t hwnd,
                                          const std::optional<std::string>& lpPassWord,
                                          const std::optional<std::string>& lpUser,
                                          int32_t dwConnection) {
  os::Network& network = ctx_.machine().network();
  user_name_ = lpUser.value_or("");
  const int32_t result =
      network.WNetAddConnection3A(hwnd, Record(), NullOr(lpPassWord), NullOr(lpUser), dwConnection);
  if (result != 0) RaiseNetError(network.LastError(), "WNetAddConnection3");
  return result;
}

// Starts from a new object that has not been through Load, so the result does not depend on the
// resource this object holds.
NetResources dwNetResource::EnumMachinesInNetwork() {
  auto root = std::make_shared<dwNetResource>(ctx_);
  root->UseLanguages(use_languages_);
  NetResources machines;
  Walk(root, machines);
  return machines;
}

// Depth first; machines are collected, not opened.
void dwNetResource::Walk(const std::shared_ptr<dwNetResource>& resource, NetResources& machines) {
  // A walk over a large network can take long; pending events are handled at each resource so that
  // the program keeps responding.
  ctx_.machine().loop().DoEvents();
  const bool is_server = resource->dwDisplayType() == os::RESOURCEDISPLAYTYPE_SERVER;
  const bool is_container = (resource->dwUsage() & os::RESOURCEUSAGE_CONTAINER) != 0;
  // A nameless resource, such as the root, is opened whatever its usage says. A named one is
  // opened only if it is a container and not a server: a domain is entered, a server is collected,
  // and a plain share is dropped.
  if (!resource->RemoteName().empty()) {
    if (is_server) machines.push_back(resource);
    if (!is_container || is_server) return;
  }
  // A branch that gives nullopt is skipped and the walk goes on with its neighbours.
  if (auto children = resource->EnumChildResources(os::RESOURCE_GLOBALNET, 0, 0))
    for (const auto& child : *children) Walk(child, machines);
}

// Works only on a server; any other display type raises kNotAServer. A server that cannot be
// opened for a milder reason gives an empty list, just like one without disk shares.
NetResources dwNetResource::EnumSharesInMachine() {
  if (display_type_ != os::RESOURCEDISPLAYTYPE_SERVER)
    RaiseNetError(kNotAServer, "EnumSharesInMachine");
  auto shares = EnumChildResources(os::RESOURCE_GLOBALNET, os::RESOURCETYPE_DISK,
                                   os::RESOURCEUSAGE_CONNECTABLE);
  return shares ? std::move(*shares) : NetResources{};
}

std::string dwNetResource::GetNetText(int16_t number, const std::string& value1,
                                      const std::string& value2) {
  // Without languages the built-in English is used, and no language object is touched or created.
  if (!use_languages_) return Fill(EnglishText(number), value1, value2);
  clsAddinLang* lang = ctx_.lang;
  if (lang == nullptr) {
    // The context's language object comes first. Only if there is none is an own one made for the
    // user's default language, once, and kept for later messages.
    if (!own_lang_) {
      own_lang_ = std::make_unique<clsAddinLang>();
      own_lang_->InitLang(ctx_.machine().system().GetUserDefaultLangID());
    }
    lang = own_lang_.get();
  }
  return lang->GetStr(number, value1, value2, "");
}

// Turns an error number into a message and raises it. An error of 0 means that the caller has no
// number, so the network's last error is used. LastError is set before the raise and stays
// readable on the object afterwards.
void dwNetResource::RaiseNetError(int32_t error, const std::string& procedure) {
  LastError = error != 0 ? error : ctx_.machine().network().LastError();
  const std::string remote = RemoteName();
  std::string message;
  switch (LastError) {
    case 5:
      message = GetNetText(112);
      break;
    case 53:
      message = GetNetText(103);
      break;
    case 55:
    case 1341:
      message = GetNetText(95, remote);
      break;
    case 86:
    case 1216:
    case 1326:
    case 1396:
      message = GetNetText(91);
      break;
    case 1207:
      message = "This object is not a container so it cannot be enumerated";
      break;
    case os::kErrExtendedError:
      // The provider's own number replaces the general one, so that is what gets raised. The
      // switch is not run again: a provider code of 5 still carries the provider's text and not
      // the one for case 5.
      LastNetError = std::make_shared<dwNetError>(ctx_.machine().network());
      LastError = LastNetError->dwErrorCode;
      message = GetNetText(11) + " " + LastNetError->szName + " " + GetNetText(12) + "\r\n" +
                LastNetError->szDescription;
      break;
    case 1222:
      message = "A valid network cannot be detected";
      break;
    case 1244:
      message =
          "The operation being requested was not performed because the user has not been "
          "authenticated.";
      break;
    case 1245:
      message = GetNetText(130);
      break;
    case 1327:
    case 1328:
      message = GetNetText(92, remote);
      break;
    case 1329:
    case 1331:
      message = GetNetText(93, user_name_, remote);
      break;
    case 1330:
      message = GetNetText(94, remote, user_name_);
      break;
    case kNotAServer:
      message =
          "The method 'EnumSharesInMachine()' can only be called on a valid dwNetresource object "
          "of type SERVER";
      break;
    default:
      // In English, number 1200 from WNetAddConnection2 gives "A DLL networkerror occurred; DLL
      // errornumber: 1200" and, on the next line, "The error occured in
      // dwNetResource.WNetAddConnection2". The procedure name appears in this message only.
      message = GetNetText(13) + " " + std::to_string(LastError) + "\r\n" + GetNetText(14) +
                " dwNetResource." + procedure;
  }
  Raise(LastError, "dwNetResource", message);
}

}  // namespace tov
