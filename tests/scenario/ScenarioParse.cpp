// Reading scenario files. The grammar is line based; see README.md.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "format/ChunkHeader.h"
#include "scenario/Scenario.h"
#include "support/DiskFaults.h"
#include "support/Rig.h"

namespace scenario {
namespace {

// Turns the text of a scenario into a Scenario record and stops at the first line that breaks the
// grammar. ParseScenarioText cuts a line into tokens, picks a handler by the first word, and the
// handler appends its result to the record. One Parser goes through all of them and carries the
// line number, the first error and the bytes of the files declared so far. The order of lines
// counts: a from= slice finds only files declared above it, and the lines of a transcript are
// taken raw until "end". Quoting is remembered per token because later steps use it to tell plain
// text from keywords, options and brace patterns.
struct Token {
  std::string text;
  bool quoted = false;  // some part of it came from quotes: no expansion, no keywords
  std::size_t quoteAt = std::string::npos;  // where in text the first quoted part begins
  bool comma = false;                       // a lone comma outside quotes
};

class Failure {
 public:
  std::string message;
};

// State of one parse, handed by reference to the functions that can fail or store something. `out`
// belongs to the caller of ParseScenarioText and must outlive the parse.
struct Parser {
  std::string fileName;
  int line = 0;
  Scenario* out = nullptr;
  std::string error;
  // Keys are upper-cased, so a path is found whatever its case. The bytes are the whole file,
  // including an encoded chunk header where the file has one.
  std::map<std::string, std::string> contents;  // declared file path -> bytes

  // The result is false in every case, so callers can write `return p.Fail(...)` or assign it to
  // an `ok` flag. The first message is kept: a vaguer one from an outer caller cannot replace it.
  // The line is read at the time of the call, as in "a.scn:12: bad seed x".
  bool Fail(const std::string& message) {
    if (error.empty()) error = fileName + ":" + std::to_string(line) + ": " + message;
    return false;
  }
};

// Gives 0 to 15, or -1 for anything else; callers must test for a negative value, since 0 is a
// valid digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into tokens: blanks separate, "..." quotes with C escapes,
// a comma outside quotes is a token of its own, # outside quotes starts a
// comment.
bool Tokenize(Parser& p, const std::string& text, std::vector<Token>* tokens) {
  Token current;
  bool inToken = false;
  // inToken, not the length of the text, decides whether there is a token. That is how "" yields
  // an empty argument while a run of blanks yields nothing.
  auto flush = [&] {
    if (inToken) tokens->push_back(current);
    current = Token();
    inToken = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      flush();
    } else if (c == '#' && !inToken) {
      // Reached only where no token is open: DISK#1 stays one word, while in DISK #1 the rest of
      // the line is dropped.
      break;
    } else if (c == ',') {
      // The word before the comma is closed first, so C:,OK gives three tokens even without
      // blanks.
      flush();
      Token comma;
      comma.comma = true;
      comma.text = ",";
      tokens->push_back(comma);
    } else if (c == '"') {
      inToken = true;
      // Taken before any quoted text is added, and only for the first quotes of the token. For
      // text="a b" it is 5, just behind the = at 4; ParseFile compares the two positions.
      if (!current.quoted) current.quoteAt = current.text.size();
      current.quoted = true;
      ++i;
      // Quotes open a part of a token, not a token of their own: after the closing quote the same
      // token goes on, so a"b c"d becomes the single word ab cd.
      for (; i < text.size() && text[i] != '"'; ++i) {
        char q = text[i];
        if (q != '\\') {
          current.text += q;
          continue;
        }
        // Moves on to the letter after the backslash. An escaped quote is thereby consumed here
        // and never seen by the loop condition, which would end the quoted part.
        if (++i >= text.size()) return p.Fail("a backslash ends the line inside quotes");
        switch (text[i]) {
          case 'n':
            current.text += '\n';
            break;
          case 't':
            current.text += '\t';
            break;
          case 'r':
            current.text += '\r';
            break;
          case '0':
            current.text += '\0';
            break;
          case '\\':
            current.text += '\\';
            break;
          case '"':
            current.text += '"';
            break;
          case 'x': {
            // Exactly two digits are taken, each looked up only if the line is long enough. \x414
            // is the byte 0x41 followed by the character 4.
            int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) return p.Fail("\\x needs two hex digits");
            current.text += static_cast<char>(hi * 16 + lo);
            // Leaves i on the second digit; the loop's own ++i then steps past it.
            i += 2;
            break;
          }
          default:
            return p.Fail(std::string("unknown escape \\") + text[i]);
        }
      }
      // The inner loop ends at a closing quote or at the end of the line; only the second is an
      // error.
      if (i >= text.size()) return p.Fail("unterminated quotes");
    } else {
      inToken = true;
      current.text += c;
    }
  }
  // The last word has no blank after it to close it.
  flush();
  return true;
}

// Accepts a number only if the whole text is used up. Base 10 is fixed unless there is a 0x
// prefix, so leading zeros do not mean octal: 010 is 10, 0x10 is 16. *value may be changed even
// when the result is false.
bool ParseNumber(const std::string& text, std::uint64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  int base = 10;
  const char* start = text.c_str();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start += 2;
  }
  *value = std::strtoull(start, &end, base);
  // `end != start` rejects text without a single digit, for which strtoull reports success with 0.
  return *end == '\0' && end != start;
}

// {N*X}: X repeated N times; {A..B}: one token per number, padded to the
// width of A. Only unquoted tokens expand.
bool Expand(Parser& p, const Token& token, std::vector<std::string>* out) {
  // A quoted token gives exactly one result with its braces untouched, which is the way to write a
  // name that contains them.
  if (token.quoted) {
    out->push_back(token.text);
    return true;
  }
  std::string text = token.text;
  // Repeats first, so that a range may sit next to one.
  for (;;) {
    // Each round replaces one repeat group and searches again from the start, until no group has a
    // star between its braces. A{3*B}C becomes ABBBC, and a count of 0 removes the group.
    std::size_t open = text.find('{');
    std::size_t star = std::string::npos, close = std::string::npos;
    for (std::size_t at = open; at != std::string::npos; at = text.find('{', at + 1)) {
      close = text.find('}', at);
      if (close == std::string::npos) break;
      star = text.find('*', at);
      if (star != std::string::npos && star < close) {
        open = at;
        break;
      }
      // The star found lies behind this group's closing brace and so belongs to a later one. In
      // {1..2}{3*X} the first group is passed over here, the second becomes XXX, and the range is
      // left for the code below.
      star = std::string::npos;
    }
    if (star == std::string::npos || close == std::string::npos) break;
    std::uint64_t times = 0;
    if (!ParseNumber(text.substr(open + 1, star - open - 1), &times) || times > 100000)
      return p.Fail("bad repeat in " + token.text);
    std::string piece = text.substr(star + 1, close - star - 1), repeated;
    for (std::uint64_t n = 0; n < times; ++n) repeated += piece;
    text = text.substr(0, open) + repeated + text.substr(close + 1);
  }
  // Only one range per token is expanded. Without a complete one the text goes out as it stands,
  // as a single result.
  std::size_t open = text.find('{');
  std::size_t dots = open == std::string::npos ? open : text.find("..", open);
  std::size_t close = dots == std::string::npos ? dots : text.find('}', dots);
  if (close == std::string::npos) {
    out->push_back(text);
    return true;
  }
  std::string first = text.substr(open + 1, dots - open - 1);
  std::string last = text.substr(dots + 2, close - dots - 2);
  std::uint64_t a = 0, b = 0;
  // b < a is tested before the subtraction, which would otherwise wrap around. The limit allows up
  // to 10001 results from one token.
  if (!ParseNumber(first, &a) || !ParseNumber(last, &b) || b < a || b - a > 10000)
    return p.Fail("bad range in " + token.text);
  // The width comes from the first number as written: {008..010} gives 008, 009, 010, while
  // {8..10} gives 8, 9, 10. Text before and after the braces is repeated in each result.
  for (std::uint64_t n = a; n <= b; ++n) {
    std::string number = std::to_string(n);
    while (number.size() < first.size()) number = "0" + number;
    out->push_back(text.substr(0, open) + number + text.substr(close + 1));
  }
  return true;
}

// Cuts at the first =, so a value may contain further ones: text=a=b has the value a=b. Without an
// = both outputs stay untouched.
bool SplitKey(const std::string& text, std::string* key, std::string* value) {
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  *key = text.substr(0, eq);
  *value = text.substr(eq + 1);
  return true;
}

// Appends to *bytes instead of replacing it, so that ParseFile can add hex bytes behind earlier
// data. After a failure the bytes decoded up to then remain in it.
bool ParseHexBytes(const std::string& text, std::string* bytes) {
  int pending = -1;
  for (char c : text) {
    // Separators are skipped wherever they stand and do not close a pair: "1 2" is the one byte
    // 0x12.
    if (c == ' ' || c == '\t' || c == ':' || c == '-') continue;
    int d = HexDigit(c);
    if (d < 0) return false;
    if (pending < 0) {
      pending = d;
    } else {
      *bytes += static_cast<char>(pending * 16 + d);
      pending = -1;
    }
  }
  // A digit still waiting for its partner means an odd count, which is refused. Text without
  // digits is accepted and adds nothing.
  return pending < 0;
}

// Takes a letter with or without a colon and gives it in upper case: a, A and a: all yield A.
// *letter is written only on success.
bool ParseLetter(const std::string& text, char* letter) {
  if (text.size() < 1 || text.size() > 2) return false;
  if (text.size() == 2 && text[1] != ':') return false;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  if (c < 'A' || c > 'Z') return false;
  *letter = c;
  return true;
}

// Changes ASCII letters only; other bytes pass through. Storing and looking up file contents must
// both use it, or from= would miss paths that differ in case.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

// One action from tokens[at]; advances at past it (up to the next "then").
bool ParseAction(Parser& p, const std::vector<Token>& tokens, std::size_t& at, Action* action) {
  action->line = p.line;
  if (at >= tokens.size()) return p.Fail("an action is missing");
  std::string verb = tokens[at++].text;
  std::vector<std::string> args;
  // Arguments run up to an unquoted "then", which stays unread for ParseActions to check. An
  // argument that is itself that word has to be quoted.
  while (at < tokens.size() && !(tokens[at].text == "then" && !tokens[at].quoted)) {
    if (!Expand(p, tokens[at], &args)) return false;
    ++at;
  }
  // Counts the arguments after expansion, so a range can turn one written word into too many.
  auto need = [&](std::size_t n) {
    if (args.size() != n) return p.Fail(verb + " takes " + std::to_string(n) + " argument(s)");
    return true;
  };
  if (verb == "medium") {
    if (!need(2)) return false;
    action->kind = Action::Medium;
    if (!ParseLetter(args[0], &action->letter)) return p.Fail("bad drive letter " + args[0]);
    action->folder = args[1];
  } else if (verb == "eject") {
    if (!need(1)) return false;
    action->kind = Action::Eject;
    if (!ParseLetter(args[0], &action->letter)) return p.Fail("bad drive letter " + args[0]);
  } else if (verb == "readonly" || verb == "writable" || verb == "hold" || verb == "release") {
    if (!need(1)) return false;
    action->kind = verb == "readonly"   ? Action::ReadOnly
                   : verb == "writable" ? Action::Writable
                   : verb == "hold"     ? Action::Hold
                                        : Action::Release;
    action->path = args[0];
  } else if (verb == "read-error") {
    // The word "at" is optional filler: once it is removed, PATH at 512 and PATH 512 are handled
    // alike.
    if (args.size() == 3 && args[1] == "at") args.erase(args.begin() + 1);
    if (!need(2)) return false;
    action->kind = Action::ReadError;
    action->path = args[0];
    if (!ParseNumber(args[1], &action->offset)) return p.Fail("bad offset " + args[1]);
  } else if (verb == "refuse-writes") {
    // refuse-writes PATH after N [no-room|io|too-big]
    if (args.size() >= 3 && args[1] == "after") args.erase(args.begin() + 1);
    // The filler word is gone by now, so two arguments mean that the kind was left out. PATH after
    // 512 becomes PATH, 512, no-room, and the check below can insist on three.
    if (args.size() == 2) args.push_back("no-room");
    if (!need(3)) return false;
    action->kind = Action::RefuseWrites;
    action->path = args[0];
    if (!ParseNumber(args[1], &action->offset)) return p.Fail("bad byte count " + args[1]);
    if (args[2] == "no-room")
      action->faultKind = kWriteFaultNoRoom;
    else if (args[2] == "io")
      action->faultKind = kWriteFaultIo;
    else if (args[2] == "too-big")
      action->faultKind = kWriteFaultTooBig;
    else
      return p.Fail("bad kind of refusal " + args[2] + " (no-room, io or too-big)");
  } else if (verb == "fail-commit") {
    if (!need(1)) return false;
    action->kind = Action::FailCommit;
    action->path = args[0];
  } else if (verb == "exit") {
    if (!need(0)) return false;
    action->kind = Action::Exit;
  } else if (verb == "close") {
    if (!need(0)) return false;
    action->kind = Action::Close;
  } else if (verb == "drop") {
    if (args.empty()) return p.Fail("drop needs at least one path");
    action->kind = Action::Drop;
    action->paths = args;
  } else {
    return p.Fail("unknown action " + verb);
  }
  return true;
}

// Reads the tail of an answer line, a chain of "then ACTION". ParseAction stops at the next "then"
// or at the end, so each round must begin on that word. An empty tail is valid and adds no action.
bool ParseActions(Parser& p, const std::vector<Token>& tokens, std::size_t at,
                  std::vector<Action>* actions) {
  while (at < tokens.size()) {
    if (tokens[at].text != "then" || tokens[at].quoted)
      return p.Fail("expected then, not " + tokens[at].text);
    ++at;
    Action action;
    if (!ParseAction(p, tokens, at, &action)) return false;
    actions->push_back(action);
  }
  return true;
}

// The limit of 0xFFFF keeps ids to 16 bits and makes the cast to int lossless.
bool ParseId(Parser& p, const std::string& text, int* id) {
  std::uint64_t value = 0;
  if (!ParseNumber(text, &value) || value > 0xFFFF) return p.Fail("bad control id " + text);
  *id = static_cast<int>(value);
  return true;
}

// Builds a complete step with index and entries at their defaults, so assigning it overwrites
// whatever the target held.
DialogAction MakeStep(DialogAction::Kind kind, int id, const std::string& text) {
  DialogAction step;
  step.kind = kind;
  step.id = id;
  step.text = text;
  return step;
}

// One dialog step from its words; the friendly words map to the generic steps.
bool ParseDialogStep(Parser& p, const std::vector<std::string>& words, DialogAction* step) {
  if (words.empty()) return p.Fail("an empty dialog step");
  const std::string& verb = words[0];
  std::size_t n = words.size();
  // The verb is itself one of the words, hence the + 1: "select 1005 C:" has three words and two
  // arguments.
  auto need = [&](std::size_t count) {
    if (n != count + 1) return p.Fail(verb + " takes " + std::to_string(count) + " argument(s)");
    return true;
  };
  if (verb == "pick") {  // a drive in the drive list
    // The drive name is upper-cased, so "pick c:" looks for C:. A folder name given to "enter" is
    // passed on as written.
    if (!need(1)) return false;
    *step = MakeStep(DialogAction::Select, 1005, Upper(words[1]));
  } else if (verb == "enter") {  // a folder in the folder list
    if (!need(1)) return false;
    *step = MakeStep(DialogAction::Select, 1006, words[1]);
  } else if (verb == "up") {
    if (!need(0)) return false;
    *step = MakeStep(DialogAction::Select, 1006, "..");
  } else if (verb == "tick") {
    if (!need(0)) return false;
    *step = MakeStep(DialogAction::Click, 1009, "");
  } else if (verb == "OK" || verb == "ok") {
    if (!need(0)) return false;
    *step = MakeStep(DialogAction::Click, 1, "");
  } else if (verb == "Cancel" || verb == "cancel") {
    if (!need(0)) return false;
    *step = MakeStep(DialogAction::Click, 2, "");
  } else if (verb == "select") {
    if (!need(2)) return false;
    // From here on the branches set single fields instead of a whole step. They rely on the caller
    // passing a fresh one, as ParseAnswer does for each step.
    step->kind = DialogAction::Select;
    step->text = words[2];
    if (!ParseId(p, words[1], &step->id)) return false;
  } else if (verb == "select-index") {
    if (!need(2)) return false;
    step->kind = DialogAction::SelectIndex;
    std::uint64_t index = 0;
    if (!ParseId(p, words[1], &step->id)) return false;
    if (!ParseNumber(words[2], &index)) return p.Fail("bad index " + words[2]);
    step->index = static_cast<int>(index);
  } else if (verb == "click") {
    if (!need(1)) return false;
    step->kind = DialogAction::Click;
    if (!ParseId(p, words[1], &step->id)) return false;
  } else if (verb == "key") {
    if (!need(1)) return false;
    if (words[1] == "Enter")
      step->kind = DialogAction::Enter;
    else if (words[1] == "Escape")
      step->kind = DialogAction::Escape;
    else
      return p.Fail("key is Enter or Escape");
  } else if (verb == "close") {
    if (!need(0)) return false;
    step->kind = DialogAction::CloseBox;
  } else if (verb == "expect-text") {
    if (!need(2)) return false;
    step->kind = DialogAction::ExpectText;
    step->text = words[2];
    if (!ParseId(p, words[1], &step->id)) return false;
  } else if (verb == "expect-enabled" || verb == "expect-disabled") {
    if (!need(1)) return false;
    step->kind =
        verb == "expect-enabled" ? DialogAction::ExpectEnabled : DialogAction::ExpectDisabled;
    if (!ParseId(p, words[1], &step->id)) return false;
  } else if (verb == "expect-entries") {
    // Unlike the other words this one takes a variable number of arguments, so only the id is
    // required, and it must be there before words[1] is read.
    if (n < 2) return p.Fail("expect-entries needs a control id");
    step->kind = DialogAction::ExpectEntries;
    if (!ParseId(p, words[1], &step->id)) return false;
    // With nothing behind the id the list is empty, which is a valid step.
    step->entries.assign(words.begin() + 2, words.end());
  } else {
    return p.Fail("unknown dialog step " + verb);
  }
  return true;
}

// Handles "answer OK", "answer Cancel" and "answer dialog STEP, STEP", each with optional actions
// behind it. The answer is stored only after its whole line has been read, and answers keep the
// order of the file.
bool ParseAnswer(Parser& p, const std::vector<Token>& tokens) {
  Answer answer;
  answer.line = p.line;
  if (tokens.size() < 2) return p.Fail("answer needs OK, Cancel or dialog");
  std::size_t at = 1;
  const std::string& what = tokens[at].text;
  if (what == "OK" || what == "ok") {
    answer.kind = Answer::Box;
    answer.result = 1;
    ++at;
  } else if (what == "Cancel" || what == "cancel") {
    answer.kind = Answer::Box;
    answer.result = 2;
    ++at;
  } else if (what == "dialog" || what == "dialog:") {
    answer.kind = Answer::Dialog;
    ++at;
    std::vector<std::string> words;
    // Turns the words gathered since the last comma into a step and empties the list for the next
    // one. Called with no words it fails, which catches a leading or doubled comma.
    auto endStep = [&] {
      if (words.empty()) return p.Fail("an empty dialog step");
      DialogAction step;
      if (!ParseDialogStep(p, words, &step)) return false;
      answer.steps.push_back(step);
      words.clear();
      return true;
    };
    for (; at < tokens.size(); ++at) {
      const Token& t = tokens[at];
      // An unquoted "then" ends the steps and is left for ParseActions. A folder of that name, or
      // one with a comma or a blank in it, has to be quoted.
      if (!t.quoted && t.text == "then") break;
      if (t.comma) {
        if (!endStep()) return false;
        continue;
      }
      // Taken as written, without Expand: braces in a dialog step stay literal.
      words.push_back(t.text);
    }
    // The last step has no comma to close it. If a comma did come last, the list is already empty
    // and nothing more is added.
    if (!words.empty() && !endStep()) return false;
    if (answer.steps.empty()) return p.Fail("a dialog answer needs its steps");
  } else {
    return p.Fail("answer needs OK, Cancel or dialog, not " + what);
  }
  if (!ParseActions(p, tokens, at, &answer.actions)) return false;
  p.out->answers.push_back(answer);
  return true;
}

// Stores one key=value in the header, after checking that it fits the field. *fileSizeGiven tells
// ParseFile not to work out the size itself.
bool ParseHeaderField(Parser& p, const std::string& key, const std::string& value,
                      ChunkHeader* header, bool* fileSizeGiven) {
  auto number = [&](std::uint64_t limit, std::uint64_t* out) {
    if (!ParseNumber(value, out) || *out > limit)
      return p.Fail("bad value for " + key + ": " + value);
    return true;
  };
  auto text = [&](char* field, std::size_t room) {
    // `room` includes the terminating zero, so a text as long as the field is refused: 15
    // characters is the most for a field of 16.
    if (value.size() >= room) return p.Fail(key + " is too long");
    std::copy(value.begin(), value.end(), field);
    field[value.size()] = '\0';
    return true;
  };
  std::uint64_t v = 0;
  if (key == "magic") return text(header->magic, sizeof header->magic);
  if (key == "sourcePath") return text(header->sourcePath, sizeof header->sourcePath);
  if (key == "nextChunkPath") return text(header->nextChunkPath, sizeof header->nextChunkPath);
  if (key == "fileSize") {
    *fileSizeGiven = true;
    if (!number(0xFFFFFFFFull, &v)) return false;
    header->fileSize = static_cast<DWORD>(v);
    return true;
  }
  // The remaining keys are all 16-bit numbers, so one pointer picks the field and a single range
  // check serves them all.
  WORD* word = key == "diskNumber"       ? &header->diskNumber
               : key == "nextDiskNumber" ? &header->nextDiskNumber
               : key == "setId"          ? &header->setId
               : key == "fileCount"      ? &header->fileCount
               : key == "fileIndex"      ? &header->fileIndex
                                         : nullptr;
  if (word == nullptr) return p.Fail("unknown header field " + key);
  if (!number(0xFFFF, &v)) return false;
  *word = static_cast<WORD>(v);
  return true;
}

// Must name the same keys as ParseHeaderField. ParseFile asks here first, so a key known only
// there would be reported as an unknown file option.
bool IsHeaderField(const std::string& key) {
  return key == "magic" || key == "sourcePath" || key == "diskNumber" || key == "nextDiskNumber" ||
         key == "nextChunkPath" || key == "setId" || key == "fileSize" || key == "fileCount" ||
         key == "fileIndex";
}

// from=PATH[@OFFSET[+LENGTH]]
bool SliceOf(Parser& p, const std::string& value, std::string* bytes) {
  // Without an offset the slice is the whole file. The default length is the largest number, which
  // substr cuts down to what is left.
  std::string path = value;
  std::uint64_t offset = 0, length = UINT64_MAX;
  std::size_t atSign = value.rfind('@');
  if (atSign != std::string::npos) {
    path = value.substr(0, atSign);
    std::string rest = value.substr(atSign + 1);
    std::size_t plus = rest.find('+');
    if (!ParseNumber(rest.substr(0, plus), &offset)) return p.Fail("bad offset in from=" + value);
    if (plus != std::string::npos && !ParseNumber(rest.substr(plus + 1), &length))
      return p.Fail("bad length in from=" + value);
  }
  auto found = p.contents.find(Upper(path));
  if (found == p.contents.end()) return p.Fail("from= names no file declared before: " + path);
  // Needed because substr throws for a start past the end. An offset equal to the size is allowed
  // and gives no bytes. Offsets count from the first byte of the file, so they include its chunk
  // header.
  if (offset > found->second.size()) return p.Fail("from= offset past the end of " + path);
  *bytes += found->second.substr(offset, length);
  return true;
}

// Reads "file PATH... OPTION..." and adds one entry per path, all with the same bytes and flags.
// Data options are joined in the order written: text=AB zeros=2 text=C gives five bytes.
bool ParseFile(Parser& p, const std::vector<Token>& tokens) {
  std::vector<std::string> paths;
  std::size_t at = 1;
  // Paths come first; the first key=value or option word ends them.
  for (; at < tokens.size(); ++at) {
    const Token& t = tokens[at];
    // key="quoted value" is an option: its = comes before the quotes.
    bool option = t.text.find('=') < t.quoteAt;
    // For a token without quotes, quoteAt is npos, so any = makes it an option. A quoted path
    // "C:\\A=B" has quoteAt 0 and stays a path.
    if (option || (!t.quoted && (t.text == "readonly" || t.text == "held" || t.text == "header")))
      break;
    if (!Expand(p, t, &paths)) return false;
  }
  if (paths.empty()) return p.Fail("file needs a path");

  std::uint32_t seed = 1;
  // The seed is looked up before any data is built, so it also holds for a size= that stands to
  // its left. If it is given more than once, the last one counts for the whole line.
  for (std::size_t i = at; i < tokens.size(); ++i) {
    std::string key, value;
    if (SplitKey(tokens[i].text, &key, &value) && key == "seed") {
      std::uint64_t s = 0;
      if (!ParseNumber(value, &s) || s > 0xFFFFFFFFull) return p.Fail("bad seed " + value);
      seed = static_cast<std::uint32_t>(s);
    }
  }

  FileEntry entry;
  entry.line = p.line;
  // Starts as the only chunk of a one-file set on disk 1 with no disk to follow, so a scenario
  // names only the fields that differ. It goes into the file only if "header" or a header field is
  // present.
  ChunkHeader header;
  SetChunkHeaderTexts(&header, "", "");
  header.diskNumber = 1;
  header.nextDiskNumber = kEndMark;
  header.fileCount = 1;
  bool hasHeader = false, fileSizeGiven = false;
  std::string data;
  for (; at < tokens.size(); ++at) {
    const std::string& word = tokens[at].text;
    std::string key, value;
    if (word == "readonly") {
      entry.readOnly = true;
    } else if (word == "held") {
      entry.held = true;
    } else if (word == "header") {
      hasHeader = true;
    } else if (!SplitKey(word, &key, &value)) {
      return p.Fail("unknown file option " + word);
    } else if (IsHeaderField(key)) {
      hasHeader = true;
      if (!ParseHeaderField(p, key, value, &header, &fileSizeGiven)) return false;
    } else if (key == "seed") {
    } else if (key == "size" || key == "zeros") {
      std::uint64_t n = 0;
      // The limit of 1 GiB holds for each option, not for their sum.
      if (!ParseNumber(value, &n) || n > (1ull << 30)) return p.Fail("bad " + key + " " + value);
      data += key == "size" ? qvtest::SeededBytes(n, seed) : std::string(n, '\0');
    } else if (key == "text") {
      data += value;
    } else if (key == "hex") {
      if (!ParseHexBytes(value, &data)) return p.Fail("bad hex bytes " + value);
    } else if (key == "from") {
      if (!SliceOf(p, value, &data)) return false;
    } else {
      return p.Fail("unknown file option " + key);
    }
  }
  if (hasHeader) {
    // Counts the data of this chunk without the header. A chunk that holds just a part of its file
    // therefore has to state fileSize itself.
    if (!fileSizeGiven) header.fileSize = static_cast<DWORD>(data.size());
    BYTE encoded[kChunkHeaderSize];
    EncodeChunkHeader(header, encoded);
    // The header has to be placed before the data is appended below, since it forms the first
    // kChunkHeaderSize bytes of the file.
    entry.bytes.assign(reinterpret_cast<const char*>(encoded), kChunkHeaderSize);
  }
  entry.bytes += data;
  for (const std::string& path : paths) {
    entry.path = path;
    // Makes the bytes available to from= on later lines; a line cannot refer to itself. If a path
    // is declared again, later slices see the newer bytes.
    p.contents[Upper(path)] = entry.bytes;
    p.out->files.push_back(entry);
  }
  return true;
}

// Removes blanks at both ends, including the \r of a CRLF line, and leaves those inside alone. A
// blank line becomes empty.
std::string Trim(const std::string& text) {
  std::size_t a = text.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  std::size_t b = text.find_last_not_of(" \t\r");
  return text.substr(a, b - a + 1);
}

// Reads one "expect" line and stores its checks without evaluating them. The second word selects
// the form; the rest is expanded first, so ranges work in path lists and quoted text stays whole.
bool ParseExpect(Parser& p, const std::vector<Token>& tokens) {
  if (tokens.size() < 2) return p.Fail("expect what?");
  const std::string& what = tokens[1].text;
  Expect e;
  e.line = p.line;
  std::vector<std::string> args;
  for (std::size_t i = 2; i < tokens.size(); ++i)
    if (!Expand(p, tokens[i], &args)) return false;

  if (what == "file") {
    if (args.size() < 2) return p.Fail("expect file PATH CHECK...");
    e.path = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
      // Each word behind the path becomes a check of its own, copied from e with its path and
      // line: "expect file P exists size=10" stores two.
      Expect check = e;
      std::string key, value;
      const std::string& word = args[i];
      if (word == "exists") {
        check.kind = Expect::Exists;
      } else if (word == "missing") {
        check.kind = Expect::Missing;
      } else if (word == "readonly") {
        check.kind = Expect::ReadOnly;
      } else if (word == "writable") {
        check.kind = Expect::Writable;
      } else if (word == "executable") {
        check.kind = Expect::Executable;
      } else if (!SplitKey(word, &key, &value)) {
        return p.Fail("unknown file check " + word);
      } else if (key == "size") {
        check.kind = Expect::Size;
        if (!ParseNumber(value, &check.number)) return p.Fail("bad size " + value);
      } else if (key == "same-as") {
        check.kind = Expect::SameAs;
        check.other = value;
      } else if (key.rfind("text@", 0) == 0 || key.rfind("hex@", 0) == 0) {
        check.kind = Expect::BytesAt;
        // Only the two prefixes reach this branch, so the first letter tells them apart. The
        // offset follows the @: hex@0x200 is cut after 4 characters and text@512 after 5, and both
        // give 512.
        bool hex = key[0] == 'h';
        if (!ParseNumber(key.substr(hex ? 4 : 5), &check.number))
          return p.Fail("bad offset in " + key);
        if (hex) {
          if (!ParseHexBytes(value, &check.bytes)) return p.Fail("bad hex bytes " + value);
        } else {
          check.bytes = value;
        }
      } else {
        return p.Fail("unknown file check " + key);
      }
      p.out->expects.push_back(check);
    }
    return true;
  }
  if (what == "chunk") {
    if (args.size() < 2) return p.Fail("expect chunk PATH FIELD=VALUE...");
    e.kind = Expect::Chunk;
    e.path = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
      std::string key, value;
      // Only the field names are checked here; values are kept as text, so a bad number is not
      // reported at this point. data-size is accepted in addition to the header fields.
      if (!SplitKey(args[i], &key, &value) || (!IsHeaderField(key) && key != "data-size"))
        return p.Fail("unknown chunk check " + args[i]);
      e.fields.emplace_back(key, value);
    }
    p.out->expects.push_back(e);
    return true;
  }
  if (what == "chunks") {
    std::size_t equal = 0;
    while (equal < args.size() && args[equal] != "equal") ++equal;
    // At least one source must come before "equal" and exactly one target after it. For P1 P2
    // equal T the index is 2 and the count 4. If the word is absent, the index equals the count
    // and the test fails as well.
    if (equal == 0 || equal + 2 != args.size()) return p.Fail("expect chunks PATH... equal PATH");
    e.kind = Expect::ChunksEqual;
    e.paths.assign(args.begin(), args.begin() + equal);
    e.other = args.back();
    p.out->expects.push_back(e);
    return true;
  }
  if (what == "listing") {
    if (args.empty()) return p.Fail("expect listing FOLDER NAME...");
    e.kind = Expect::Listing;
    e.path = args[0];
    // A folder without names is valid and leaves the list empty.
    e.paths.assign(args.begin() + 1, args.end());
    p.out->expects.push_back(e);
    return true;
  }
  if (what == "shown") {
    if (args.empty()) return p.Fail("expect shown \"LINE\"...");
    e.kind = Expect::Shown;
    // Trimmed in the same way as the lines of a transcript block, so both are stored in the same
    // form.
    for (const std::string& line : args) e.paths.push_back(Trim(line));
    p.out->expects.push_back(e);
    return true;
  }
  if (what == "unchanged" || what == "closed" || what == "open") {
    if (!args.empty()) return p.Fail("expect " + what + " takes nothing more");
    e.kind = what == "unchanged" ? Expect::Unchanged
             : what == "closed"  ? Expect::Closed
                                 : Expect::Open;
    p.out->expects.push_back(e);
    return true;
  }
  if (what == "runstate") {
    if (args.size() != 1) return p.Fail("expect runstate Idle|Busy|StopRequested");
    e.kind = Expect::RunState;
    // The state is kept as a number in the field that also serves sizes and offsets.
    if (args[0] == "Idle")
      e.number = 0;
    else if (args[0] == "Busy")
      e.number = 1;
    else if (args[0] == "StopRequested")
      e.number = 2;
    else
      return p.Fail("unknown run state " + args[0]);
    p.out->expects.push_back(e);
    return true;
  }
  return p.Fail("unknown expectation " + what);
}

}  // namespace

// Returns 1 on success and 0 on failure, with the message in *error. Entries are appended without
// clearing, so the caller must pass a fresh Scenario; after a failure it holds what was read
// before the bad line.
int ParseScenarioText(const std::string& text, const std::string& fileName, Scenario* scenario,
                      std::string* error) {
  Parser p;
  p.fileName = fileName;
  p.out = scenario;
  scenario->name = fileName;

  std::istringstream in(text);
  std::string raw;
  bool inTranscript = false;
  int transcriptLine = 0;
  while (std::getline(in, raw)) {
    ++p.line;
    std::string trimmed = Trim(raw);
    // Comes before Tokenize on purpose: quotes, commas and backslashes in expected output are kept
    // as they are. Blank lines and lines starting with # are skipped, and a line that is just
    // "end" closes the block.
    if (inTranscript) {
      if (trimmed == "end") {
        inTranscript = false;
      } else if (!trimmed.empty() && trimmed[0] != '#') {
        scenario->transcript.push_back(trimmed);
      }
      continue;
    }
    std::vector<Token> tokens;
    // Leaving the loop is enough to report the error, since Fail has recorded it and the check
    // after the loop picks it up.
    if (!Tokenize(p, raw, &tokens)) break;
    if (tokens.empty()) continue;
    const std::string& verb = tokens[0].text;

    if (verb == "transcript") {
      if (tokens.size() != 1) {
        p.Fail("transcript stands alone on its line");
        break;
      }
      if (scenario->hasTranscript) {
        p.Fail("a second transcript");
        break;
      }
      scenario->hasTranscript = true;
      inTranscript = true;
      transcriptLine = p.line;
    } else if (verb == "drive") {
      Drive d;
      d.line = p.line;
      if (tokens.size() < 3 || !ParseLetter(tokens[1].text, &d.letter)) {
        p.Fail("drive X: TYPE [FOLDER] [capacity=N]");
        break;
      }
      d.type = tokens[2].text;
      if (d.type != "removable" && d.type != "fixed" && d.type != "remote") {
        p.Fail("drive type is removable, fixed or remote");
        break;
      }
      bool ok = true;
      // A word with = is an option, any other is the folder, so the two may come in either order.
      // `ok` ends the loop at the first bad word.
      for (std::size_t i = 3; i < tokens.size() && ok; ++i) {
        std::string key, value;
        if (SplitKey(tokens[i].text, &key, &value)) {
          if (key != "capacity" || !ParseNumber(value, &d.capacity))
            ok = p.Fail("bad drive option " + tokens[i].text);
        } else if (d.folder.empty()) {
          d.folder = tokens[i].text;
        } else {
          ok = p.Fail("a drive has one folder");
        }
      }
      if (!ok) break;
      // A missing folder means an empty drive, which makes sense only where a medium can be
      // inserted later.
      if (d.folder.empty() && d.type != "removable") {
        p.Fail("only a removable drive may have no medium");
        break;
      }
      scenario->drives.push_back(d);
    } else if (verb == "media") {
      if (tokens.size() != 2 || tokens[1].text != "keep-no-quotas") {
        p.Fail("media keep-no-quotas");
        break;
      }
      scenario->mediaKeepNoQuotas = true;
    } else if (verb == "program") {
      if (tokens.size() != 2) {
        p.Fail("program PATH");
        break;
      }
      scenario->programPath = tokens[1].text;
    } else if (verb == "folder") {
      std::vector<std::string> paths;
      bool ok = tokens.size() >= 2 || p.Fail("folder PATH...");
      // Folders go into the same list as files, so the order of the lines is kept between the two.
      for (std::size_t i = 1; i < tokens.size() && ok; ++i) ok = Expand(p, tokens[i], &paths);
      if (!ok) break;
      for (const std::string& path : paths) {
        FileEntry entry;
        entry.path = path;
        entry.folder = true;
        entry.line = p.line;
        scenario->files.push_back(entry);
      }
    } else if (verb == "file") {
      if (!ParseFile(p, tokens)) break;
    } else if (verb == "drop") {
      Step step;
      step.line = p.line;
      bool ok = tokens.size() >= 2 || p.Fail("drop PATH...");
      for (std::size_t i = 1; i < tokens.size() && ok; ++i) ok = Expand(p, tokens[i], &step.paths);
      if (!ok) break;
      scenario->steps.push_back(step);
    } else if (verb == "answer") {
      if (!ParseAnswer(p, tokens)) break;
    } else if (verb == "at") {
      PumpAction pa;
      std::uint64_t n = 0;
      // Pumps are counted from 1, so 0 is refused. The size test comes first and guards the reads
      // of tokens[1] and tokens[2].
      if (tokens.size() < 4 || tokens[1].text != "pump" || !ParseNumber(tokens[2].text, &n) ||
          n == 0) {
        p.Fail("at pump N ACTION");
        break;
      }
      pa.pump = static_cast<long>(n);
      std::size_t at = 3;
      if (!ParseAction(p, tokens, at, &pa.action)) break;
      // ParseAction stops at a "then", so tokens left over mean a chain. Several actions at one
      // pump are written as several lines with the same number.
      if (at != tokens.size()) {
        p.Fail("one action per pump line");
        break;
      }
      scenario->pumpActions.push_back(pa);
    } else if (verb == "expect") {
      if (!ParseExpect(p, tokens)) break;
    } else {
      p.Fail("unknown line: " + verb);
      break;
    }
  }
  // The line number is set back to where the block began, because the last line of the file would
  // not help to find it.
  if (p.error.empty() && inTranscript) {
    p.line = transcriptLine;
    p.Fail("transcript has no end");
  }
  // Both a broken line and an unclosed transcript end up here. *error is left alone on success.
  if (!p.error.empty()) {
    *error = p.error;
    return 0;
  }
  return 1;
}

// Reads the whole file and hands it to ParseScenarioText. The message for an unreadable file
// carries no line number, and an empty file passes as a scenario with nothing in it.
int ParseScenarioFile(const std::string& fileName, Scenario* scenario, std::string* error) {
  // Binary mode hands the bytes over unchanged; the \r of CRLF lines is dropped later by Tokenize
  // and Trim.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    *error = fileName + ": cannot be read";
    return 0;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseScenarioText(text.str(), fileName, scenario, error);
}

}  // namespace scenario
