// The current input and output, the Output object, and files by name.

#include <algorithm>

#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/image/half.h"
#include "core/os/file_system.h"
#include "engine/formats/frame_names.h"
#include "script/lang/builtins/builtins.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"

namespace {

using Call = const TslCall&;

TslPtr OpenOut(Call call) {
  const std::string path = call.Matches("a") ? call.Text(0) : "";
  if (path.empty()) return nullptr;
  TslInterp& interp = call.interp;
  if (!MayWriteFile(interp, path)) return nullptr;
  // The output in use is saved even when it is null, and the new stream becomes current even if
  // its file can't be opened. A closeout after a failed openout therefore still has a stream to
  // close.
  interp.savedOutputs.push_back(std::move(interp.outputStream));
  interp.outputStream = std::make_unique<OutputStream>(TslFile(std::fopen(path.c_str(), "we")), path);
  return interp.OutputFile() ? nullptr : interp.RunTimeProblem("Can't open output file", call.line);
}

TslPtr CloseOut(Call call) {
  if (!call.interp.outputStream && call.interp.savedOutputs.empty()) return call.Error("can't close output, none open");
  call.interp.CloseOutput(call.line);
  return nullptr;
}

TslPtr OpenInp(Call call) {
  // The file is opened before anything changes, so a name that can't be opened gives 0 and leaves
  // the current input in place.
  TslFile file(call.Matches("a") ? std::fopen(call.Text(0).c_str(), "re") : nullptr);
  if (!file) return call.Result(0);
  if (call.interp.inputFile) call.interp.savedInputs.push_back(std::move(call.interp.inputFile));
  call.interp.inputFile = std::move(file);
  return call.Result(1);
}

TslPtr CloseInp(Call call) {
  TslInterp& interp = call.interp;
  // The current input goes first and the one saved last comes back, so nested openinp calls unwind
  // in reverse order. The error doesn't end the function.
  if (!std::exchange(interp.inputFile, nullptr)) call.Error("can't close input, none open");
  if (!interp.savedInputs.empty()) {
    interp.inputFile = std::move(interp.savedInputs.back());
    interp.savedInputs.pop_back();
  }
  return nullptr;
}

TslPtr BinaryInp(Call call) {
  // Changes no mode: it just reports an error when there is no input.
  return call.interp.inputFile ? nullptr : call.Error("can't make input binary, none open");
}

TslPtr GetLine(Call call) {
  char line[16384];
  FILE* file = call.interp.inputFile.get();
  // The newline stays in the result, so a blank line differs from the empty string given at the
  // end of the file. A line of more than 16,383 bytes comes in pieces over several calls.
  return call.Result(file && std::fgets(line, sizeof line, file) ? line : "");
}

TslPtr IncrementFileName(Call call) {
  if (!call.Matches("a")) return call.Result("");
  std::string name = call.Text(0);
  AdjustFrameNumber(name, 1);
  return call.Result(name);
}

TslPtr RenumberFileName(Call call) {
  if (!call.Matches("aa")) return call.Result("");
  std::string name = call.Text(0);
  SetFrameNumber(name, call.Int(1));
  return call.Result(name);
}

constexpr TslBuiltIn kFileBuiltIns[] = {
    {"openout", "OpenOut", OpenOut},
    {"closeout", "CloseOut", CloseOut},
    {"openinp", "OpenInp", OpenInp},
    {"closeinp", "CloseInp", CloseInp},
    {"binaryinp", "BinaryInp", BinaryInp},
    {"getline", "GetLine", GetLine},
    // Deleting a file and copying over one change it as writing does.
    {"DeleteFile", "DeleteFile",
     [](Call call) {
       // The permission check must stand before the deletion: && stops at the first false, so a
       // refused name is left alone.
       return call.Result(call.Matches("a") && MayWriteFile(call.interp, call.Text(0)) && DeleteFile(call.Text(0)));
     }},
    {"CopyFile", "CopyFile",
     [](Call call) {
       return call.Result(call.Matches("aaa") && MayWriteFile(call.interp, call.Text(1)) &&
                          CopyFile(call.Text(0), call.Text(1), call.Int(2)));
     }},
    {"IncrementFileName", "IncrementFileName", IncrementFileName},
    {"RenumberFileName", "RenumberFileName", RenumberFileName},
};

template <class T>
std::string BytesOf(T value) {
  // Copies the value as it lies in memory; kEncodings relies on that being little-endian order.
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

/// The members that write a number's bytes, and those that give them as hexadecimal text.
struct Encoding {
  // Rows with fewer than three names leave empty entries at the end, which a lookup has to skip.
  std::array<std::string_view, 3> members;
  std::string (*littleEndian)(double number);
};

// Signed and unsigned members share a row because their bits are the same: -1 and 65535 both give
// ff ff as a short. OutInt and IntToHex convert through different functions, so their rows can't
// simply be merged.
constexpr Encoding kEncodings[] = {
    {{"OutByte"}, [](double x) { return BytesOf(uint8_t(TslInteger(x))); }},
    {{"OutShort", "OutUShort", "ShortToHex"}, [](double x) { return BytesOf(uint16_t(TslInteger(x))); }},
    {{"OutInt", "OutUInt"}, [](double x) { return BytesOf(TslInteger(x)); }},
    {{"IntToHex", "UIntToHex"}, [](double x) { return BytesOf(TslTruncate(x)); }},
    {{"HalfToHex"}, [](double x) { return BytesOf(FloatToHalf(float(x))); }},
    {{"OutFloat", "FloatToHex"}, [](double x) { return BytesOf(float(x)); }},
    {{"OutDouble", "DoubleToHex"}, [](double x) { return BytesOf(x); }},
};

class MrvOutputThing final : public TslRef {
 public:
  using TslRef::TslRef;
  const char* TypeName() const override { return "MrvOutput"; }
  double Compare(TslRef&) override { return 1; }
  /// A copy with its own byte order; all copies write to the interpreter's one current output.
  TslPtr Clone() override {
    auto* copy = new MrvOutputThing(interp, line);
    copy->bigEndian_ = bigEndian_;
    return copy;
  }

  TslPtr GetAttribute(std::string_view name, int atLine) override {
    // The position in the current output file, or 0 when none is open.
    if (name == "chars")
      return NewDoubleThing(interp, interp.OutputFile() ? std::ftell(interp.OutputFile()) : 0, atLine);
    return name == "bigEndian" ? NewDoubleThing(interp, bigEndian_, atLine) : Error("No such attribute");
  }

  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef&) override {
    // The number is kept as an integer and reads back as it was set; null turns the big-endian
    // order off. Setting binary is accepted without effect.
    if (name == "bigEndian") {
      bigEndian_ = value ? TslInteger(value->ToDouble()) : 0;
    } else if (name != "binary") {
      Error("No such attribute");
      return false;
    }
    return true;
  }

  TslPtr FunEval(std::string_view name, Call call) override {
    // This comes before the name is looked at, so the members that merely return hexadecimal text
    // need an open output as well.
    if (!interp.OutputFile()) return call.Error("can't change output, not open");
    if (name == "Unbuffered" && call.Matches("")) {
      std::fflush(interp.OutputFile());
      std::setvbuf(interp.OutputFile(), nullptr, _IONBF, 0);
      return nullptr;
    }
    const bool asText = name.ends_with("ToHex");
    for (const Encoding& encoding : kEncodings) {
      // An empty name would match the unused entries of the table. A known name with unsuitable
      // arguments also falls through, to NoSuchMember.
      if (name.empty() || !std::ranges::count(encoding.members, name) || !call.Matches(asText ? "a|?" : "a")) continue;
      std::string bytes = encoding.littleEndian(call.Number(0)), text;
      if (bigEndian_) std::ranges::reverse(bytes);
      if (!asText) {
        interp.WriteOutput(bytes, call.line);
        return nullptr;
      }
      // The second argument goes before each byte, the first included: ShortToHex(258, " ") gives
      // " 02 01", or " 01 02" with bigEndian set.
      for (const uint8_t byte : bytes) text += call.Text(1) + StringPrintf("%02x", byte);
      return call.Result(text);
    }
    return call.NoSuchMember();
  }

 private:
  int bigEndian_ = 0;
};

}  // namespace

void RegisterFileBuiltIns(TslInterp& interp) {
  DefineBuiltIns(interp, kFileBuiltIns);
  interp.DefineGlobal("Output", new MrvOutputThing(interp));
}
