#include "app/host.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lesson/lesson.h"

namespace app {
End runLesson(screen::Console& console, screen::Backend& backend, screen::Hooks hooks) {
  lesson::ResetState();
  screen::Run run(console, backend);
  run.pace().hooks = std::move(hooks);
  const screen::ActiveConsole active(run);
  try {
    lesson::LessonMain();
  } catch (const screen::ProgramEnd&) {
    run.flush();
    return End::Ended;
  } catch (const screen::NoMoreInput&) {
  }
  return End::NoMoreInput;
}

HeadlessRun runHeadless(screen::Console& console, const screen::KeyScript& script, screen::Hooks hooks) {
  using At = screen::KeyScript::At;
  screen::HeadlessBackend backend(script);
  std::map<std::pair<At, std::uint64_t>, std::vector<std::string>> pending;
  for (const screen::KeyScript::Key& k : script.keys())
    if (k.at != At::Check) pending[{k.at, k.n}].push_back(k.key);
  auto type = [&](screen::Console& c, At at, std::uint64_t n) {
    const auto found = pending.find({at, n});
    if (found == pending.end()) return;
    for (std::string& key : found->second) c.type(std::move(key));
    pending.erase(found);
  };
  std::uint64_t polls = 0, waits = 0;
  screen::Hooks inner;
  inner.onFrame = std::move(hooks.onFrame);
  inner.onRead = [&, outer = std::move(hooks.onRead)](screen::Run& r, screen::KeyRead kind, bool gotKey) {
    polls = r.pace().polls();
    waits = r.pace().waits();
    if (kind == screen::KeyRead::Wait) type(r.console(), At::Wait, waits);
    // Keys for the next poll wait in the buffer when it reads.
    type(r.console(), At::Poll, polls + 1);
    if (outer) outer(r, kind, gotKey);
  };
  const End end = runLesson(console, backend, std::move(inner));
  return HeadlessRun{end, polls, waits, backend.frames(), backend.scriptDone() && pending.empty()};
}

}  // namespace app
