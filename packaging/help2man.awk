# Turns a program's --help text into a manual page (section 1).
#   awk -v name=NAME -v summary=TEXT -v version=V [-v from=S -v to=S] -f help2man.awk HELP
# "Usage: ..." becomes the synopsis; a line at the left edge after an empty one, ending in ":",
# a section heading (a parenthesised remark after it the section's first sentence); indented
# lines keep their layout; other lines are filled text. `from` is replaced by `to` everywhere (a path of the
# build folder by its installed one).

function roff(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.']/) s = "\\&" s
  return s
}

function replaced(s,    at) {
  if (from == "") return s
  while ((at = index(s, from)) > 0) s = substr(s, 1, at - 1) to substr(s, at + length(from))
  return s
}

# Back to filled text; true when a block of kept layout ended.
function end_layout(    ended) {
  ended = layout
  if (layout) print ".fi"
  layout = 0
  return ended
}

BEGIN {
  print ".TH " toupper(name) " 1 \"\" \"Korvex " version "\" \"User Commands\""
  print ".SH NAME"
  print roff(name) " \\- " roff(summary)
}

{ $0 = replaced($0) }

NR == 1 && /^Usage: / {
  sub(/^Usage: /, "")
  print ".SH SYNOPSIS"
  print roff($0)
  print ".SH DESCRIPTION"
  next
}

/^[ \t]*$/ { end_layout(); gap = 1; next }

gap && /^[^ ].*:$/ && length($0) < 100 {
  end_layout()
  heading = substr($0, 1, length($0) - 1)
  remark = ""
  if (match(heading, / \(.*\)$/)) {
    remark = substr(heading, RSTART + 2, RLENGTH - 3)
    heading = substr(heading, 1, RSTART - 1)
  }
  print ".SH " roff(toupper(heading))
  if (remark != "") print roff(toupper(substr(remark, 1, 1)) substr(remark, 2)) "."
  gap = 0
  next
}

/^ / {
  if (!layout) {
    if (gap) print ".PP"
    print ".nf"
    layout = 1
  }
  print roff($0)
  gap = 0
  next
}

{
  if (end_layout() || gap) print ".PP"
  gap = 0
  print roff($0)
}

END { end_layout() }
