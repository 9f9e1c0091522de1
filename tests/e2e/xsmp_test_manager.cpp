// A minimal X session manager (XSMP over ICE) for end-to-end tests: it lets a test drive a real
// program through the requests a desktop's session manager sends, one line at a time.
//
// Prints "SESSION_MANAGER=<network ids>" once it listens, then one line per event:
//   "registered <client id>", "save-yourself-done <0|1>", "interact-request", "closed".
// Reads commands from standard input, sent to every registered client:
//   "checkpoint"  SaveYourself(Both, shutdown False, interact Any)
//   "local"       SaveYourself(Local, shutdown False, interact None)
//   "shutdown"    SaveYourself(Both, shutdown True, interact None)
//   "cancel"      ShutdownCancelled
//   "die"         Die
// Only clients on this machine's local transport are accepted.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every ICE connection accepted and not yet closed. Each one's descriptor is polled by the main
// loop, and entries leave only through CloseIce.
std::vector<IceConn> connections;
// Every client created by OnNewClient and not yet closed; RunCommand sends each command to all of
// them.
std::vector<SmsConn> clients;

// Flushes after each line, so that a test reading the pipe sees every event at once.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

template <typename T>
void Forget(std::vector<T>& items, T item) {
  // Removes every copy of the item and keeps the rest in order; an absent item changes nothing.
  items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

// Host-based authentication check for the protocol and for every listener. It accepts only network
// ids beginning with "local/" and refuses a null host name.
Bool LocalOnly(char* host_name) {
  return host_name != nullptr && std::strncmp(host_name, "local/", 6) == 0 ? True : False;
}

// The connection leaves the polled list first. Shutdown negotiation is turned off so that
// IceCloseConnection closes it without asking the peer.
void CloseIce(IceConn ice) {
  Forget(connections, ice);
  IceSetShutdownNegotiation(ice, False);
  IceCloseConnection(ice);
}

// Any previous id the client offers is freed and ignored, and a new id is always generated. If
// none can be generated, the registration fails with 0.
Status OnRegister(SmsConn conn, SmPointer, char* previous_id) {
  std::free(previous_id);
  char* id = SmsGenerateClientID(conn);
  if (id == nullptr) return 0;
  const Status accepted = SmsRegisterClientReply(conn, id);
  Say(std::string("registered ") + id);
  std::free(id);
  // The protocol wants a first save from every new client.
  SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
  return accepted;
}

// Grants every interact request at once, so a client may run its dialogue during a checkpoint.
void OnInteractRequest(SmsConn conn, SmPointer, int) {
  Say("interact-request");
  SmsInteract(conn);
}

void OnInteractDone(SmsConn, SmPointer, Bool cancel) {
  Say(std::string("interact-done ") + (cancel ? "cancel" : "ok"));
}

// A client's own request to save is ignored; saves happen only on commands.
void OnSaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

// Grants phase 2 straight away, without waiting for any other client.
void OnPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

// SaveComplete follows every finished save whatever success was reported, so the client leaves its
// saving state.
void OnSaveYourselfDone(SmsConn conn, SmPointer, Bool success) {
  Say(std::string("save-yourself-done ") + (success ? "1" : "0"));
  SmsSaveComplete(conn);
}

// The ICE connection is fetched before SmsCleanUp, because the cleanup frees the connection object
// it is read from. Dropping the client from clients keeps later commands from reaching it.
void OnClose(SmsConn conn, SmPointer, int count, char** reasons) {
  SmFreeReasons(count, reasons);
  Forget(clients, conn);
  IceConn ice = SmsGetIceConnection(conn);
  SmsCleanUp(conn);
  CloseIce(ice);
  Say("closed");
}

// Properties are not kept; each one and the array are freed here.
void OnSetProperties(SmsConn, SmPointer, int count, SmProp** props) {
  for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
  std::free(props);
}

void OnDeleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

// Every property query gets an empty list.
void OnGetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

// Called for each new client. The callback table is zeroed before filling, and the all-ones mask
// enables every callback. The client joins clients before it registers, and returning 1 accepts
// it.
Status OnNewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  std::memset(callbacks, 0, sizeof *callbacks);
  callbacks->register_client.callback = OnRegister;
  callbacks->interact_request.callback = OnInteractRequest;
  callbacks->interact_done.callback = OnInteractDone;
  callbacks->save_yourself_request.callback = OnSaveYourselfRequest;
  callbacks->save_yourself_phase2_request.callback = OnPhase2Request;
  callbacks->save_yourself_done.callback = OnSaveYourselfDone;
  callbacks->close_connection.callback = OnClose;
  callbacks->set_properties.callback = OnSetProperties;
  callbacks->delete_properties.callback = OnDeleteProperties;
  callbacks->get_properties.callback = OnGetProperties;
  *mask = ~0UL;
  clients.push_back(conn);
  return 1;
}

void RunCommand(const std::string& command) {
  // Loops over a copy of clients, so a change to the list during sending does not disturb it. An
  // unknown command is reported once per client, and not at all when there are no clients.
  for (SmsConn client : std::vector<SmsConn>(clients)) {
    if (command == "checkpoint")
      SmsSaveYourself(client, SmSaveBoth, False, SmInteractStyleAny, False);
    else if (command == "local")
      SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
    else if (command == "shutdown")
      SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
    else if (command == "cancel")
      SmsShutdownCancelled(client);
    else if (command == "die")
      SmsDie(client);
    else
      Say("unknown command " + command);
  }
}

// Reads up to 256 bytes and runs each complete line; a partial line waits in pending for its
// newline. Reading "local\nshut" runs "local" and keeps "shut". End of input or a read error
// returns false.
bool ReadCommands(std::string& pending) {
  char buffer[256];
  const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count <= 0) return false;
  pending.append(buffer, static_cast<size_t>(count));
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    RunCommand(pending.substr(0, end));
    pending.erase(0, end + 1);
  }
  return true;
}

// A failed accept is dropped; only successful connections are polled.
void Accept(IceListenObj listener) {
  IceAcceptStatus status;
  IceConn ice = IceAcceptConnection(listener, &status);
  if (ice != nullptr && status == IceAcceptSuccess) connections.push_back(ice);
}

// Only an I/O error closes the connection here.
void Process(IceConn ice) {
  if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) CloseIce(ice);
}

}  // namespace

int main() {
  char error[256] = "";
  // Registers the protocol with OnNewClient as the callback for new clients and LocalOnly as the
  // host check.
  if (!SmsInitialize("kx24-tests", "1.0", OnNewClient, nullptr, LocalOnly, sizeof error, error)) {
    std::fprintf(stderr, "SmsInitialize: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* objects = nullptr;
  // Opens a listener on every transport the ICE library offers.
  if (!IceListenForConnections(&count, &objects, sizeof error, error)) {
    std::fprintf(stderr, "IceListenForConnections: %s\n", error);
    return 1;
  }
  // Clients find the manager through the local transport only.
  std::vector<IceListenObj> local;
  for (int i = 0; i < count; ++i) {
    IceSetHostBasedAuthProc(objects[i], LocalOnly);
    char* id = IceGetListenConnectionString(objects[i]);
    // Listeners on other transports stay open but are never advertised or polled, so nothing is
    // accepted from them.
    if (std::strncmp(id, "local/", 6) == 0) local.push_back(objects[i]);
    std::free(id);
  }
  char* ids = IceComposeNetworkIdList(static_cast<int>(local.size()), local.data());
  // The single SESSION_MANAGER line a test waits for before it starts its client.
  Say(std::string("SESSION_MANAGER=") + ids);
  std::free(ids);

  std::string pending;
  for (bool input_open = true;;) {
    // A snapshot, since Process may close and remove connections while the slots are walked.
    const std::vector<IceConn> current(connections);
    // Exits with 0 only once standard input has ended and no connection remains.
    if (!input_open && current.empty()) return 0;
    std::vector<pollfd> watched;
    if (input_open) watched.push_back({STDIN_FILENO, POLLIN, 0});
    for (IceConn ice : current) watched.push_back({IceConnectionNumber(ice), POLLIN, 0});
    for (IceListenObj listener : local)
      watched.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
    // No timeout; a poll error ends the manager with status 1.
    if (poll(watched.data(), watched.size(), -1) < 0) return 1;
    // Slots are read in the order they were added: standard input, then connections, then
    // listeners.
    size_t slot = 0;
    // POLLHUP counts as readable, so a closed pipe is read, returns 0, and stops input polling.
    if (input_open && (watched[slot++].revents & (POLLIN | POLLHUP))) input_open = ReadCommands(pending);
    // A connection that left connections earlier in this pass is skipped.
    for (IceConn ice : current)
      if ((watched[slot++].revents & (POLLIN | POLLHUP)) &&
          std::find(connections.begin(), connections.end(), ice) != connections.end())
        Process(ice);
    // Listeners come last, so a connection accepted now is polled from the next turn on.
    for (IceListenObj listener : local)
      if (watched[slot++].revents & POLLIN) Accept(listener);
  }
}
