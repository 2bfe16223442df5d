/*
 * Turns i960 assembly text into machine code in two passes over the same source. The first pass
 * collects label addresses, with labels not yet defined counting as 0; the second resolves them
 * and checks branch ranges. In each pass Line strips comments and labels, finds the mnemonic in a
 * table and hands the operands to the statement method for its kind, which packs the words. Both
 * passes must emit the same number of bytes per line, or the collected addresses would be wrong.
 * Errors are thrown as std::runtime_error, those found in a source line with its number.
 */
#include "testing/i960/assembler.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"

namespace test::i960 {
namespace {

using title::board::MemForm;

// Kinds group mnemonics by operand syntax and encoding; Statement picks the encoder from them.
enum class Kind { kReg, kLoad, kStore, kHook, kWord, kSpace, kAlign, kCtrl, kCobrCompare, kCobrTest, kBranchMem, kBalx };

// REG operand patterns: which of src1, src2 and src/dst appear, in that order.
enum class Pattern { k12d, k1d, k12, kNone };

// One table row: how to parse the operands and which opcode to pack. The CTRL and COBR rows also
// hold an 8-bit opcode.
struct Mnemonic {
  Kind kind;
  uint32_t opcode;  // 12-bit REG opcode or 8-bit memory opcode
  // Read only for kReg; the other kinds fix their operands in their own statement methods.
  Pattern pattern = Pattern::kNone;
};

// The table is built on first use and then shared. Its keys are views of string literals, so they
// stay valid.
const std::unordered_map<std::string_view, Mnemonic>& Mnemonics() {
  static const std::unordered_map<std::string_view, Mnemonic> table = [] {
    std::unordered_map<std::string_view, Mnemonic> t;
    auto reg = [&](std::string_view name, uint32_t op, Pattern p) { t[name] = {Kind::kReg, op, p}; };
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"notbit", 0x580}, {"and", 0x581}, {"andnot", 0x582}, {"setbit", 0x583},
             {"notand", 0x584}, {"xor", 0x586}, {"or", 0x587}, {"nor", 0x588}, {"xnor", 0x589},
             {"ornot", 0x58B}, {"clrbit", 0x58C}, {"notor", 0x58D}, {"nand", 0x58E},
             {"alterbit", 0x58F}, {"addo", 0x590}, {"addi", 0x591}, {"subo", 0x592},
             {"subi", 0x593}, {"shro", 0x598}, {"shrdi", 0x59A}, {"shri", 0x59B},
             {"shlo", 0x59C}, {"rotate", 0x59D}, {"shli", 0x59E}, {"cmpinco", 0x5A4},
             {"cmpinci", 0x5A5}, {"cmpdeco", 0x5A6}, {"cmpdeci", 0x5A7}, {"addc", 0x5B0},
             {"subc", 0x5B2}, {"atmod", 0x610}, {"atadd", 0x612}, {"daddc", 0x642},
             {"dsubc", 0x643}, {"modac", 0x645}, {"modify", 0x650}, {"extract", 0x651},
             {"modpc", 0x655}, {"emul", 0x670}, {"ediv", 0x671}, {"mulo", 0x701},
             {"remo", 0x708}, {"divo", 0x70B}, {"muli", 0x741}, {"remi", 0x748},
             {"modi", 0x749}, {"divi", 0x74B}}) {
      reg(name, op, Pattern::k12d);
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"not", 0x58A}, {"mov", 0x5CC}, {"movl", 0x5DC}, {"movt", 0x5EC}, {"movq", 0x5FC},
             {"spanbit", 0x640}, {"scanbit", 0x641}, {"dmovt", 0x644}}) {
      reg(name, op, Pattern::k1d);
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"cmpo", 0x5A0}, {"cmpi", 0x5A1}, {"concmpo", 0x5A2}, {"concmpi", 0x5A3},
             {"scanbyte", 0x5AC}, {"chkbit", 0x5AE}, {"synmov", 0x600}, {"synmovl", 0x601},
             {"synmovq", 0x602}}) {
      reg(name, op, Pattern::k12);
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"mark", 0x66B}, {"fmark", 0x66C}, {"flushreg", 0x66D}, {"syncf", 0x66F}}) {
      reg(name, op, Pattern::kNone);
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"ldob", 0x80}, {"ldos", 0x88}, {"lda", 0x8C}, {"ld", 0x90}, {"ldl", 0x98},
             {"ldt", 0xA0}, {"ldq", 0xB0}, {"ldib", 0xC0}, {"ldis", 0xC8}}) {
      t[name] = {Kind::kLoad, op};
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"stob", 0x82}, {"stos", 0x8A}, {"st", 0x92}, {"stl", 0x9A}, {"stt", 0xA2},
             {"stq", 0xB2}, {"stib", 0xC2}, {"stis", 0xCA}}) {
      t[name] = {Kind::kStore, op};
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"addr", 0x78F}, {"addrl", 0x79F}, {"subr", 0x78D}, {"subrl", 0x79D}, {"mulr", 0x78C},
             {"mulrl", 0x79C}, {"divr", 0x78B}, {"divrl", 0x79B}, {"remr", 0x683}, {"atanr", 0x680},
             {"atanrl", 0x690}, {"logr", 0x682}, {"logrl", 0x692}, {"scaler", 0x677},
             {"scalerl", 0x676}, {"cpysre", 0x6E2}}) {
      reg(name, op, Pattern::k12d);
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"movr", 0x6C9}, {"movrl", 0x6D9}, {"cvtir", 0x674}, {"cvtilr", 0x675},
             {"cvtri", 0x6C0}, {"cvtzri", 0x6C2}, {"cvtzril", 0x6C3}, {"sqrtr", 0x688},
             {"sqrtrl", 0x698}, {"sinr", 0x68C}, {"sinrl", 0x69C}, {"cosr", 0x68D},
             {"cosrl", 0x69D}, {"tanr", 0x68E}, {"tanrl", 0x69E}, {"expr", 0x689},
             {"exprl", 0x699}, {"roundrl", 0x69B}}) {
      reg(name, op, Pattern::k1d);
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"cmpr", 0x685}, {"cmprl", 0x695}, {"cmpor", 0x684}, {"cmporl", 0x694}}) {
      reg(name, op, Pattern::k12);
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"b", 0x08}, {"call", 0x09}, {"ret", 0x0A}, {"bal", 0x0B}, {"bno", 0x10}, {"bg", 0x11},
             {"be", 0x12}, {"bge", 0x13}, {"bl", 0x14}, {"bne", 0x15}, {"ble", 0x16}, {"bo", 0x17}}) {
      t[name] = {Kind::kCtrl, op};
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"testno", 0x20}, {"testg", 0x21}, {"teste", 0x22}, {"testge", 0x23}, {"testl", 0x24},
             {"testne", 0x25}, {"testle", 0x26}, {"testo", 0x27}}) {
      t[name] = {Kind::kCobrTest, op};
    }
    for (auto [name, op] : std::initializer_list<std::pair<std::string_view, uint32_t>>{
             {"bbc", 0x30}, {"cmpobg", 0x31}, {"cmpobe", 0x32}, {"cmpobge", 0x33}, {"cmpobl", 0x34},
             {"cmpobne", 0x35}, {"cmpoble", 0x36}, {"bbs", 0x37}, {"cmpibno", 0x38}, {"cmpibg", 0x39},
             {"cmpibe", 0x3A}, {"cmpibge", 0x3B}, {"cmpibl", 0x3C}, {"cmpibne", 0x3D},
             {"cmpible", 0x3E}, {"cmpibo", 0x3F}}) {
      t[name] = {Kind::kCobrCompare, op};
    }
    // bx and callx take just a memory operand, while balx also names the register that receives
    // the return address, hence a kind of its own.
    t["bx"] = {Kind::kBranchMem, 0x84};
    t["callx"] = {Kind::kBranchMem, 0x86};
    t["balx"] = {Kind::kBalx, 0x85};
    // The opcode 0 in this row and the directives below is a filler: their cases in Statement do
    // not read it.
    t["hook"] = {Kind::kHook, 0};
    t[".word"] = {Kind::kWord, 0};
    t[".space"] = {Kind::kSpace, 0};
    t[".align"] = {Kind::kAlign, 0};
    return t;
  }();
  return table;
}

// The result is a view into the same text. The casts are needed because std::isspace is undefined
// for negative char values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The dot counts as a name character so that directives such as .word are scanned like mnemonics
// and labels may start with one.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

}  // namespace

// Numbers r0 to r15 as 0 to 15 and g0 to g15 as 16 to 31, so g14 is 30; pfp, sp, rip and fp are
// other names of r0, r1, r2 and g15. Anything else gives no value, which lets callers try another
// reading of the operand.
std::optional<uint32_t> RegisterNumber(std::string_view s) {
  if (s == "pfp") return 0;
  if (s == "sp") return 1;
  if (s == "rip") return 2;
  if (s == "fp") return 31;
  if (s.size() < 2 || (s[0] != 'r' && s[0] != 'g')) return std::nullopt;
  uint32_t n = 0;
  for (char c : s.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Refusing inside the loop also keeps a long run of digits from overflowing n.
    if (n > 15) return std::nullopt;
  }
  return s[0] == 'r' ? n : n + 16;
}

namespace {

// The state of one pass. The bytes belong to the pass, but the label map is the caller's and
// carries the first pass's addresses into the second.
class Assembler {
 public:
  Assembler(uint32_t origin, bool final_pass, std::map<std::string, uint32_t, std::less<>>& labels)
      : origin_(origin), final_(final_pass), labels_(labels) {}

  std::vector<uint8_t>& bytes() { return bytes_; }

  void Line(std::string_view text, int line_number) {
    line_ = line_number;
    // Everything from the first # or ; on is a comment.
    if (auto c = text.find_first_of("#;"); c != std::string_view::npos) text = text.substr(0, c);
    text = Trim(text);
    // Labels.
    for (;;) {
      // The loop accepts several labels before one statement, as in "a: b: ret". The colon must
      // follow the name directly; a name without one is the mnemonic.
      size_t i = 0;
      if (text.empty() || !IsIdentStart(text[0])) break;
      while (i < text.size() && IsIdentChar(text[i])) ++i;
      if (i < text.size() && text[i] == ':') {
        const std::string name(text.substr(0, i));
        // Labels are defined in the first pass alone; in the second, each one would look like a
        // duplicate.
        if (!final_) {
          if (labels_.count(name)) Fail(fmt::format("label '{}' defined twice", name));
          // A label stands for the address of the next byte to be emitted.
          labels_[name] = Pc();
        }
        text = Trim(text.substr(i + 1));
      } else {
        break;
      }
    }
    // A line with nothing but labels or a comment emits nothing.
    if (text.empty()) return;
    size_t i = 0;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view mnemonic = text.substr(0, i);
    const auto operands = SplitOperands(Trim(text.substr(i)));
    const auto it = Mnemonics().find(mnemonic);
    if (it == Mnemonics().end()) Fail(fmt::format("unknown mnemonic '{}'", mnemonic));
    Statement(it->second, operands);
  }

 private:
  struct Value {
    uint32_t value = 0;
    // Set even while the label is still undefined, so that MemStatement chooses the same
    // instruction length in both passes.
    bool has_label = false;
  };

  [[noreturn]] void Fail(const std::string& message) const {
    throw std::runtime_error(fmt::format("line {}: {}", line_, message));
  }

  // Before a statement emits anything, this is the address of that statement.
  uint32_t Pc() const { return origin_ + static_cast<uint32_t>(bytes_.size()); }

  // Empty text gives no operands, but "r4," gives two, the second of them empty, which the operand
  // parsers then refuse. The loop runs one step past the end to close the last operand.
  static std::vector<std::string_view> SplitOperands(std::string_view s) {
    std::vector<std::string_view> out;
    if (s.empty()) return out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || s[i] == ',') {
        out.push_back(Trim(s.substr(start, i - start)));
        start = i + 1;
      }
    }
    return out;
  }

  // Words are stored little-endian: 0x12345678 becomes 78 56 34 12.
  void Emit32(uint32_t w) {
    for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<uint8_t>(w >> (8 * k)));
  }

  // Adds up numbers and labels from left to right, as in "table+8-4". The arithmetic wraps at 32
  // bits, so "-1" gives 0xFFFFFFFF.
  Value Expression(std::string_view s) const {
    s = Trim(s);
    if (s.empty()) Fail("missing expression");
    Value total;
    bool negate = false;
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '+' || s[i] == '-') {
        negate = s[i] == '-';
        ++i;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      }
      size_t j = i;
      while (j < s.size() && s[j] != '+' && s[j] != '-' && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      const std::string_view term = s.substr(i, j - i);
      if (term.empty()) Fail(fmt::format("bad expression '{}'", s));
      uint32_t v = 0;
      if (std::isdigit(static_cast<unsigned char>(term[0]))) {
        size_t used = 0;
        try {
          // Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8. The result is cut to
          // 32 bits.
          v = static_cast<uint32_t>(std::stoull(std::string(term), &used, 0));
        } catch (const std::exception&) {
          Fail(fmt::format("bad number '{}'", term));
        }
        // std::stoull stops at the first character it cannot use, so "12ab" would pass as 12
        // without this test.
        if (used != term.size()) Fail(fmt::format("bad number '{}'", term));
      } else {
        total.has_label = true;
        const auto it = labels_.find(term);
        if (it != labels_.end()) {
          v = it->second;
        } else if (final_) {
          Fail(fmt::format("undefined label '{}'", term));
        }
      }
      total.value = negate ? total.value - v : total.value + v;
      negate = false;
      i = j;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    return total;
  }

  uint32_t Register(std::string_view s) const {
    const auto r = RegisterNumber(s);
    if (!r) Fail(fmt::format("expected a register, got '{}'", s));
    return *r;
  }

  // A REG source: a register or a literal 0-31.
  std::pair<uint32_t, bool> Source(std::string_view s) const {
    // The flag returned with the number becomes the operand's mode bit. Registers are tried first,
    // so a label named like a register cannot be used here.
    if (const auto r = RegisterNumber(s)) return {*r, false};
    if (s.size() == 3 && s.substr(0, 2) == "fp" && s[2] >= '0' && s[2] <= '3') {
      return {static_cast<uint32_t>(s[2] - '0'), true};
    }
    // These two floating-point literals have the fixed codes 16 and 22. They must be caught before
    // Expression, which refuses "0.0" as a bad number.
    if (s == "0.0") return {16, true};
    if (s == "1.0") return {22, true};
    const Value v = Expression(s);
    // The field has five bits. A negative literal has wrapped to a large value and is refused here
    // as well.
    if (v.value > 31) Fail(fmt::format("literal '{}' is not 0-31", s));
    return {v.value, true};
  }

  void RegStatement(const Mnemonic& m, const std::vector<std::string_view>& ops) {
    const size_t expected = m.pattern == Pattern::k12d ? 3 : m.pattern == Pattern::kNone ? 0 : 2;
    if (ops.size() != expected) Fail(fmt::format("expected {} operands", expected));
    // Operands the pattern lacks stay 0 in the encoded word.
    std::pair<uint32_t, bool> s1{0, false}, s2{0, false}, d{0, false};
    switch (m.pattern) {
      case Pattern::k12d: s1 = Source(ops[0]); s2 = Source(ops[1]); d = Destination(ops[2]); break;
      case Pattern::k1d: s1 = Source(ops[0]); d = Destination(ops[1]); break;
      case Pattern::k12: s1 = Source(ops[0]); s2 = Source(ops[1]); break;
      case Pattern::kNone: break;
    }
    Emit32(EncodeReg(m.opcode, s1.first, s2.first, d.first, s1.second, s2.second, d.second));
  }

  // A REG destination: a register or fp0-fp3.
  std::pair<uint32_t, bool> Destination(std::string_view s) const {
    if (const auto r = RegisterNumber(s)) return {*r, false};
    if (s.size() == 3 && s.substr(0, 2) == "fp" && s[2] >= '0' && s[2] <= '3') {
      return {static_cast<uint32_t>(s[2] - '0'), true};
    }
    Fail(fmt::format("expected a destination register, got '{}'", s));
  }

  void CtrlStatement(const Mnemonic& m, const std::vector<std::string_view>& ops) {
    // ret has no target, so its displacement field is left 0.
    if (m.opcode == 0x0A) {
      if (!ops.empty()) Fail("ret takes no operands");
      Emit32(0x0A000000u);
      return;
    }
    if (ops.size() != 1) Fail("expected a branch target");
    // The displacement counts from the branch itself: from 0x100 to 0x120 it is 0x20, and back
    // again it is 0xFFFFE0 in the 24-bit field.
    const uint32_t disp = Expression(ops[0]).value - Pc();
    const int32_t signed_disp = static_cast<int32_t>(disp);
    // Tested in the final pass only, because a forward label still counts as 0 in the first and
    // could look out of range.
    if (final_ && (signed_disp < -0x800000 || signed_disp > 0x7FFFFF)) Fail("branch target out of range");
    Emit32((m.opcode << 24) | (disp & 0x00FFFFFFu));
  }

  void CobrStatement(const Mnemonic& m, const std::vector<std::string_view>& ops) {
    uint32_t w = m.opcode << 24;
    if (m.kind == Kind::kCobrTest) {
      if (ops.size() != 1) Fail("expected a destination register");
      // The test instructions have no target; the destination register goes into the field that
      // holds src1 in the compare-and-branch ones.
      Emit32(w | (Register(ops[0]) << 19));
      return;
    }
    if (ops.size() != 3) Fail("expected src1, src2 and a target");
    const auto s1 = Source(ops[0]);
    const uint32_t disp = Expression(ops[2]).value - Pc();
    const int32_t signed_disp = static_cast<int32_t>(disp);
    // The field holds a signed 13-bit displacement whose low two bits must be 0, hence -4096 to
    // 4092 in steps of 4.
    if (final_ && (signed_disp < -4096 || signed_disp > 4092 || (disp & 3))) Fail("compare-and-branch target out of range");
    // src1 may be a literal, marked by bit 13, but src2 must be a register. A target 8 bytes back
    // is stored as 0x1FF8.
    w |= (s1.first << 19) | (Register(ops[1]) << 14) | (uint32_t{s1.second} << 13) | (disp & 0x1FFCu);
    Emit32(w);
  }

  // Parses "expression(base)[index*scale]", where parts may be absent, and picks the addressing
  // form from those present. "8(g1)[r4*4]" has all of them and takes kAbaseIndexDisp.
  void MemStatement(const Mnemonic& m, const std::vector<std::string_view>& ops) {
    uint32_t reg = 0;
    std::string_view mem;
    if (m.kind == Kind::kBranchMem) {
      if (ops.size() != 1) Fail("expected a memory operand");
      mem = ops[0];
    } else {
      if (ops.size() != 2) Fail("expected 2 operands");
      const bool store = m.kind == Kind::kStore;
      // Stores name the register first and loads name it last; balx follows the loads' order.
      reg = Register(store ? ops[0] : ops[1]);
      mem = store ? ops[1] : ops[0];
    }

    uint32_t abase = 0, index = 0, scale = 0;
    bool has_base = false, has_index = false, ip_relative = false;
    Value exp;
    bool has_exp = false;
    // The index is cut off first, then the base, so that what remains in `mem` is the bare
    // expression.
    if (auto open = mem.find('['); open != std::string_view::npos) {
      const auto close = mem.find(']', open);
      if (close == std::string_view::npos) Fail("missing ']'");
      std::string_view inside = Trim(mem.substr(open + 1, close - open - 1));
      uint32_t factor = 1;
      if (auto star = inside.find('*'); star != std::string_view::npos) {
        factor = Expression(inside.substr(star + 1)).value;
        inside = Trim(inside.substr(0, star));
      }
      index = Register(inside);
      while ((1u << scale) < factor && scale < 8) ++scale;
      // The field holds the power of two: a factor of 8 gives scale 3. A factor of 3 stops at
      // scale 2, and as 4 is not 3 it is refused.
      if (scale > 7 || (1u << scale) != factor) Fail("scale must be 1, 2, 4, ... 128");
      has_index = true;
      mem = Trim(mem.substr(0, open));
    }
    if (auto open = mem.find('('); open != std::string_view::npos) {
      const auto close = mem.find(')', open);
      if (close == std::string_view::npos) Fail("missing ')'");
      const std::string_view inside = Trim(mem.substr(open + 1, close - open - 1));
      // "ip" is not a register name, so it must be recognised before Register would refuse it.
      if (inside == "ip") {
        ip_relative = true;
      } else {
        abase = Register(inside);
        has_base = true;
      }
      mem = Trim(mem.substr(0, open));
    }
    if (!mem.empty()) {
      exp = Expression(mem);
      has_exp = true;
    }
    // The short form holds an offset of 0 to 4095. An expression with a label takes the long form
    // even if its value would fit, since that value may still be unknown in the first pass and the
    // length must not change between passes.
    const bool small = has_exp && !exp.has_label && exp.value < 4096;
    MemForm form;
    uint32_t value = exp.value;
    if (ip_relative) {
      if (has_index || !has_exp) Fail("IP-relative operand takes an expression only");
      form = MemForm::kIpDisp;
      // The displacement counts from the end of this 8-byte instruction: at 0x100, a target of
      // 0x120 gives 0x18.
      value = exp.value - (Pc() + 8);
    } else if (has_base && has_index) {
      form = has_exp ? MemForm::kAbaseIndexDisp : MemForm::kAbaseIndex;
    } else if (has_index) {
      if (!has_exp) Fail("index operand needs a base or an expression");
      form = MemForm::kIndexDisp;
    } else if (has_base) {
      // A base alone needs no displacement; with one, its size decides between the one-word and
      // the two-word form.
      form = !has_exp ? MemForm::kAbase : small ? MemForm::kAbaseOffset : MemForm::kAbaseDisp;
    } else {
      if (!has_exp) Fail("empty memory operand");
      form = small ? MemForm::kOffset : MemForm::kDisp;
    }
    const auto words = EncodeMem(m.opcode, form, reg, abase, index, scale, value);
    Emit32(words[0]);
    // The second word is emitted only for the 8-byte forms; for the others it is a filler 0.
    if (title::board::MemFormLength(form) == 8) Emit32(words[1]);
  }

  void Statement(const Mnemonic& m, const std::vector<std::string_view>& ops) {
    switch (m.kind) {
      case Kind::kReg: RegStatement(m, ops); break;
      case Kind::kLoad:
      case Kind::kStore:
      case Kind::kBranchMem:
      case Kind::kBalx: MemStatement(m, ops); break;
      case Kind::kCtrl: CtrlStatement(m, ops); break;
      case Kind::kCobrCompare:
      case Kind::kCobrTest: CobrStatement(m, ops); break;
      case Kind::kHook:
        if (ops.size() != 1) Fail("hook takes one operand");
        Emit32(EncodeHook(Expression(ops[0]).value));
        break;
      case Kind::kWord:
        if (ops.empty()) Fail(".word needs a value");
        // Each operand becomes one word, so a list of labels makes an address table. No alignment
        // is added.
        for (auto op : ops) Emit32(Expression(op).value);
        break;
      case Kind::kSpace:
        if (ops.size() != 1) Fail(".space takes one operand");
        // The count must not depend on a label defined further down: the first pass would take it
        // as 0 and place the labels after it too low.
        bytes_.resize(bytes_.size() + Expression(ops[0]).value, 0);
        break;
      case Kind::kAlign: {
        if (ops.size() != 1) Fail(".align takes one operand");
        const uint32_t n = Expression(ops[0]).value;
        // A power of two has a single bit set, so n & (n - 1) is 0: 8 & 7 is 0, but 6 & 5 is 4.
        // Zero needs its own test because it would pass this one and then be a divisor. The
        // padding aligns the address, origin included, not the offset into the bytes.
        if (n == 0 || (n & (n - 1)) != 0) Fail(".align needs a power of two");
        while (Pc() % n) bytes_.push_back(0);
        break;
      }
    }
  }

  uint32_t origin_;
  bool final_;
  // Refers to the map in the Program being assembled, which must outlive this object.
  std::map<std::string, uint32_t, std::less<>>& labels_;
  std::vector<uint8_t> bytes_;
  int line_ = 0;
};

// Feeds the source line by line to a fresh Assembler, so each pass starts again at the origin with
// no bytes.
std::vector<uint8_t> RunPass(std::string_view source, uint32_t origin, bool final_pass,
                             std::map<std::string, uint32_t, std::less<>>& labels) {
  Assembler assembler(origin, final_pass, labels);
  int line_number = 1;
  size_t start = 0;
  // The <= lets the last line through without a newline; a source that ends in one yields a
  // further empty line, which emits nothing.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    assembler.Line(source.substr(start, end - start), line_number++);
    start = end + 1;
  }
  return std::move(assembler.bytes());
}

}  // namespace

// Throws for an unknown name rather than returning an address that a test could mistake for a real
// one.
uint32_t Program::Label(std::string_view name) const {
  const auto it = labels.find(name);
  if (it == labels.end()) throw std::runtime_error(fmt::format("no label '{}'", name));
  return it->second;
}

Program Assemble(std::string_view source, uint32_t origin) {
  Program program;
  program.origin = origin;
  // The bytes of the first pass are dropped; it runs for the labels it leaves in the program.
  RunPass(source, origin, false, program.labels);
  program.bytes = RunPass(source, origin, true, program.labels);
  return program;
}

// The program's origin serves as its offset in the image. A write that is refused throws.
void LoadIntoProgramImage(const Program& program) {
  auto image = title::board::GetProgramImageBase();
  if (!image.Write(program.origin, program.bytes.data(), program.bytes.size())) {
    throw std::runtime_error("program does not fit into the program image");
  }
  // Instructions decoded from the earlier contents of this range must be dropped, or stale ones
  // could run in place of the new program.
  title::board::ForgetDecodedInstructions(image.data() + program.origin, program.bytes.size());
}

// The 12-bit opcode is split: its upper eight bits go to the top of the word and its lower four to
// bits 7 to 10. "addo 1, r4, r5" with opcode 0x590 gives 0x59290801.
uint32_t EncodeReg(uint32_t opcode12, uint32_t src1, uint32_t src2, uint32_t dst, bool src1_literal,
                   bool src2_literal, bool dst_literal) {
  return ((opcode12 >> 4) << 24) | ((dst & 31) << 19) | ((src2 & 31) << 14) |
         (uint32_t{dst_literal} << 13) | (uint32_t{src2_literal} << 12) |
         (uint32_t{src1_literal} << 11) | ((opcode12 & 15) << 7) | (src1 & 31);
}

// The two offset forms fit in one word with a 12-bit value, and bit 13 marks the one with a base.
// Other forms put their slot code, scale and index in the low bits and, if 8 bytes long, the full
// value in the second word.
std::array<uint32_t, 2> EncodeMem(uint32_t opcode, MemForm form, uint32_t reg, uint32_t abase,
                                  uint32_t index, uint32_t scale, uint32_t value) {
  uint32_t w = (opcode << 24) | ((reg & 31) << 19) | ((abase & 31) << 14);
  switch (form) {
    case MemForm::kOffset: return {w | (value & 0xFFF), 0};
    case MemForm::kAbaseOffset: return {w | 0x2000 | (value & 0xFFF), 0};
    default: break;
  }
  w |= title::board::MemFormSlot(form) << 10 | ((scale & 7) << 7) | (index & 31);
  return {w, title::board::MemFormLength(form) == 8 ? value : 0};
}

// Stores the index times 4 in the low 24 bits, so index 3 gives 0x0400000C; an index of 0x400000
// or more would lose its upper bits.
uint32_t EncodeHook(uint32_t index) { return 0x04000000u | ((index * 4) & 0x00FFFFFFu); }

}  // namespace test::i960
