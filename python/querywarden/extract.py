"""Finding the Cypher query in a language model's raw answer.

:func:`extract_cypher` takes what a model wrote (a fenced code block, a labelled line, a query
between sentences of explanation, special tokens left by the chat template) and returns the
query alone. It works on lines and keywords, without parsing the query, and prefers giving up
(None) to guessing where prose and query meet.
"""

from __future__ import annotations

import re
import textwrap
from dataclasses import dataclass
from typing import Callable, List, Optional, Sequence, Set, Tuple

__all__ = ["extract_cypher"]

# ---- what surrounds an answer ----------------------------------------------------------------

# Reasoning models write their deliberation first; it is not part of the answer.
_THINKING = re.compile(r"\A\s*<(think|thinking)>.*?</\1>", re.DOTALL)
# Chat-template tokens that open an assistant turn.
_LEADING_TOKENS = re.compile(
    r"\A\s*(?:(?:<s>|<\|im_start\|>assistant|<\|assistant\|>|<start_of_turn>model"
    r"|<\|start_header_id\|>assistant<\|end_header_id\|>)\s*)+")
# Tokens that end a turn or the text: <|im_end|>, <|eot_id|>, <|endoftext|>, <|end|> (any
# <|name|>), and these.
_TRAILING_TOKENS = ("</s>", "<eos>", "<end_of_turn>", "[/INST]")
_TOKEN_NAME = re.compile(r"[A-Za-z_]+")


def _without_trailing_tokens(text: str) -> str:
    """The text without the special tokens (and the blank space around them) at its end."""
    while True:
        stripped = text.rstrip()
        if stripped.endswith("|>"):
            start = stripped.rfind("<|", 0, len(stripped) - 2)
            if start >= 0 and _TOKEN_NAME.fullmatch(stripped, start + 2, len(stripped) - 2):
                text = stripped[:start]
                continue
        token = next((t for t in _TRAILING_TOKENS if stripped.endswith(t)), None)
        if token is None:
            return text
        text = stripped[: -len(token)]

# ---- fenced blocks ----------------------------------------------------------------------------

_FENCE_OPEN = re.compile(r"^[ \t]*(?P<fence>`{3,}|~{3,})(?P<info>.*)$")
# Info-string words that name Cypher: cypher, Cypher, cypher5, cypher25, opencypher, neo4j.
_CYPHER_TAG = re.compile(r"(?:open)?cypher\d*|neo4j", re.IGNORECASE)
# Tags a model puts on Cypher by mistake or for lack of a better one; such a block is taken
# only when it starts like a query.
_NEUTRAL_TAGS = frozenset({"sql", "text", "txt", "plaintext", "plain", "code", "query", "gql"})


@dataclass
class _Block:
    kind: str  # "cypher", "plain" (no tag), "neutral" or "other"
    content: str
    first: int  # index of the opening fence line
    last: int  # index of the closing fence line (the last line when unclosed)


def _tag_kind(tag: str) -> str:
    word = tag.strip("{}.").lower()
    if word.startswith("language-"):
        word = word[len("language-"):]
    if not word:
        return "plain"
    if _CYPHER_TAG.fullmatch(word):
        return "cypher"
    return "neutral" if word in _NEUTRAL_TAGS else "other"


def _fenced_blocks(lines: Sequence[str]) -> List[_Block]:
    """The fenced code blocks, in order. A block closes at a line holding only a fence of the
    same character at least as long as the opening one; failing that, at a line that ends with
    the fence; failing that, at the end of the text."""
    blocks: List[_Block] = []
    i = 0
    while i < len(lines):
        match = _FENCE_OPEN.match(lines[i])
        if match is None:
            i += 1
            continue
        fence, info = match.group("fence"), match.group("info")
        if fence[0] == "`" and "`" in info:
            # One line, ```cypher MATCH (n) RETURN n```: the fence closes on the same line.
            body = info.rstrip()
            if body.endswith(fence):
                body = body[: -len(fence)]
            tag, _, rest = body.strip().partition(" ")
            kind = _tag_kind(tag)
            if kind == "cypher" and rest.strip():
                blocks.append(_Block("cypher", rest.strip(), i, i))
            else:
                blocks.append(_Block("plain", body.strip(), i, i))
            i += 1
            continue
        words = info.split()
        kind = _tag_kind(words[0]) if words else "plain"
        close = None
        for j in range(i + 1, len(lines)):
            line = lines[j].strip()
            if line and line[0] == fence[0] and line == line[0] * len(line) \
                    and len(line) >= len(fence):
                close = j
                break
        if close is not None:
            body_lines = list(lines[i + 1:close])
        else:
            close = len(lines) - 1
            body_lines = list(lines[i + 1:])
            for j in range(i + 1, len(lines)):
                if lines[j].rstrip().endswith(fence):
                    close = j
                    body_lines = list(lines[i + 1:j + 1])
                    body_lines[-1] = body_lines[-1].rstrip()[: -len(fence)]
                    break
        blocks.append(_Block(kind, "\n".join(body_lines), i, close))
        i = close + 1
    return blocks


# ---- where a query starts and ends ------------------------------------------------------------

_START_WORDS = (r"OPTIONAL\s+MATCH|MATCH|WITH|UNWIND|CALL|CREATE|MERGE|RETURN|USE|EXPLAIN"
                r"|PROFILE|LOAD\s+CSV|FOREACH|CYPHER(?=\s+(?:\d|\w+\s*=))")
# A clause keyword written in capitals, as models write Cypher: a line starting so starts a query.
_STRICT_START = re.compile(rf"(?:{_START_WORDS})\b(?!:)")
# Any case: taken after a label such as "Cypher:", where a query is announced.
_LENIENT_START = re.compile(rf"(?:{_START_WORDS})\b(?!:)", re.IGNORECASE)
# Lower or mixed case without a label: only clauses whose pattern follows at once, so that a
# sentence ("Match the names...", "Return all movies") never counts.
_PATTERN_START = re.compile(
    r"(?:(?:optional\s+)?match|merge|create)\s*(?:\(|\w+\s*=\s*\()|call\s*(?:\{|[\w.]+\s*\()",
    re.IGNORECASE)

# A line that announces the query: "Cypher:", "**Cypher query:**", "Query:", "Answer:", ...
# (No two runs of blank space may meet with only optional text between them: that backtracks
# quadratically over a long run of blanks.)
_LABEL = re.compile(
    r"^\s*(?:[*_]+\s*)?(?:the\s+)?(?:final\s+|generated\s+|corrected\s+|fixed\s+)?"
    r"(?:cypher(?:\s+query|\s+statement)?|query|answer|output|statement)"
    r"(?:\s*[*_]+)?\s*:(?:\s*[*_]+)?\s*", re.IGNORECASE)
# A sentence leading into the query on the same line: "Here is the query: MATCH ...".
_LEAD_IN = re.compile(r"^[^(){}\[\]'\"`]*?:\s+(?=\S)")

# Keywords that go on a query after a blank line.
_GOES_ON = re.compile(
    rf"(?:{_START_WORDS}|WHERE|AND|OR|XOR|NOT|ORDER\s+BY|SKIP|LIMIT|OFFSET|UNION|SET|DELETE"
    rf"|DETACH|REMOVE|ON\s+(?:MATCH|CREATE)|YIELD)\b")
_PROSE = re.compile(
    r"#{1,6}\s|>\s|\*\*|[-*]\s+[A-Za-z*`]|\d+[.)]\s+\S"  # Markdown heading, quote, list
    r"|[A-Z][a-z]+(?:'[a-z]+)?:(?:\s|$)"  # "Note: ...", "Explanation:"
    # A sentence: a capitalised word and a lower-case word ("This query returns ...").
    r"|(?:[A-Z][a-z]+(?:'[a-z]+)?|I|A),?\s+[a-z]{2,}(?:[\s,;:!?]|\.(?:\s|$)|$)")


def _is_prose(line: str) -> bool:
    return _PROSE.match(line.strip()) is not None


# After the keyword, two plain words make a sentence ("CREATE statements are not allowed"); a
# query has a name and then a keyword, an operator or punctuation ("RETURN p as name").
_WORDS_AFTER_KEYWORD = re.compile(
    r"\s+[a-z]{2,}\s+(?!(?:as|and|or|xor|not|in|is|distinct|order|limit|skip|where|contains"
    r"|starts|ends|asc|desc|yield|union|set|on)\b)[a-z]{2,}\b")


def _starts_query(text: str, announced: bool) -> bool:
    text = text.lstrip()
    if announced:
        return _LENIENT_START.match(text) is not None
    if _PATTERN_START.match(text) is not None:
        return True
    keyword = _STRICT_START.match(text)
    return keyword is not None and _WORDS_AFTER_KEYWORD.match(text, keyword.end()) is None


def _goes_on_after_blank(line: str) -> bool:
    """Whether a line after a blank line still belongs to the query above it."""
    if _is_prose(line):
        return False
    stripped = line.lstrip()
    return (_GOES_ON.match(stripped) is not None or line[:1] in (" ", "\t")
            or stripped[:1] in tuple("()[]{}-<,.'\"$") or stripped.startswith("//"))


def _is_comment(line: str) -> bool:
    return line.lstrip().startswith("//")


@dataclass
class _Found:
    text: str
    line: int  # index of the line the query starts on
    whole: bool  # the query spans all non-blank lines, from the start of its first line


def _query_in_lines(lines: Sequence[str]) -> Optional[_Found]:
    """The first unfenced query: it starts at a clause keyword at a line start (or after a
    label or a lead-in ending in a colon) and ends before a sentence, before a blank line
    whose next line does not go on with the query, or after a line ending in ';'."""
    start = -1
    head = ""  # the start line from where the query begins
    for i, line in enumerate(lines):
        label = _LABEL.match(line)
        if label is not None:
            rest = line[label.end():]
            if rest.strip():
                if _starts_query(rest, announced=True):
                    start, head = i, rest.lstrip()
                    break
                continue
            following = next((j for j in range(i + 1, len(lines)) if lines[j].strip()), None)
            if following is not None and _starts_query(lines[following], announced=True):
                start, head = following, lines[following]
                break
            continue
        if _starts_query(line, announced=False):
            start, head = i, line
            break
        lead_in = _LEAD_IN.match(line)
        if lead_in is not None and _starts_query(line[lead_in.end():], announced=False):
            start, head = i, line[lead_in.end():]
            break
    if start < 0:
        return None
    from_line_start = head == lines[start]
    first = start
    if from_line_start:
        while first > 0 and _is_comment(lines[first - 1]):
            first -= 1
    body = list(lines[first:start]) + [head]
    end = start  # index of the last line taken
    k = start + 1
    if not head.rstrip().endswith(";"):
        while k < len(lines):
            line = lines[k]
            if not line.strip():
                nxt = next((j for j in range(k + 1, len(lines)) if lines[j].strip()), None)
                if nxt is None or not _goes_on_after_blank(lines[nxt]):
                    break
                body.extend(lines[k:nxt + 1])
                end = k = nxt
            elif _is_prose(line):
                break
            else:
                body.append(line)
                end = k
            k += 1
            if lines[end].rstrip().endswith(";"):
                break
    non_blank = [i for i, line in enumerate(lines) if line.strip()]
    whole = from_line_start and first == non_blank[0] and end == non_blank[-1]
    text = textwrap.dedent("\n".join(body)) if from_line_start else "\n".join(body)
    return _Found(text.strip(), first, whole)


def _inline_query(lines: Sequence[str]) -> Optional[_Found]:
    """A query written as inline code in a sentence: "Run `MATCH (n) RETURN n` to ..."."""
    for i, line in enumerate(lines):
        for match in re.finditer(r"(?<!`)(`+)(?!`)(.+?)(?<!`)\1(?!`)", line):
            code = match.group(2).strip()
            if _starts_query(code, announced=False) and _balanced(code):
                return _Found(code, i, False)
    return None


def _balanced(code: str) -> bool:
    depth = 0
    for ch in code:
        depth += (ch in "([{") - (ch in ")]}")
        if depth < 0:
            return False
    return depth == 0


def _looks_like_query(content: str) -> bool:
    for line in content.splitlines():
        if line.strip() and not _is_comment(line):
            return _starts_query(line, announced=True)
    return False


def _has_code(content: str) -> bool:
    return any(line.strip() and not _is_comment(line) for line in content.splitlines())


def _choose_block(blocks: Sequence[_Block]) -> Optional[_Block]:
    """The first Cypher-tagged block; else the first untagged one that starts like a query;
    else the first with a neutral tag (sql, text, ...) that starts like a query; else the first
    untagged one. Blocks holding nothing but comments do not count."""
    usable = [b for b in blocks if _has_code(b.content)]
    preferences: List[Callable[[_Block], bool]] = [
        lambda b: b.kind == "cypher",
        lambda b: b.kind == "plain" and _looks_like_query(b.content),
        lambda b: b.kind == "neutral" and _looks_like_query(b.content),
        lambda b: b.kind == "plain",
    ]
    for wanted in preferences:
        for block in usable:
            if wanted(block):
                return block
    return None


def _strip_full_stop(query: str) -> str:
    """A query taken from a sentence loses the sentence's final full stop; no Cypher query
    ends with a single '.'."""
    if query.endswith(".") and not query.endswith(".."):
        return query[:-1].rstrip()
    return query


# ---- the entry point --------------------------------------------------------------------------


def locate_cypher(text: str) -> Optional[Tuple[str, int]]:
    """The query of :func:`extract_cypher` and the index of the line of `text` it starts on
    (0 when `text` is returned unchanged), or None."""
    # What is cut in front becomes blank lines, so that line indices stay those of `text`.
    def blank(match: "re.Match[str]") -> str:
        return "\n" * match.group(0).count("\n")

    answer = _LEADING_TOKENS.sub(blank, _THINKING.sub(blank, text))
    answer = _without_trailing_tokens(answer)
    wrapped = answer != text
    if not answer.strip():
        return None
    lines = answer.split("\n")  # a \r stays at its line's end, and in the query
    blocks = _fenced_blocks(lines)
    block = _choose_block(blocks)
    if block is not None:
        query = textwrap.dedent(block.content).strip()
        first_line = next(
            (j for j in range(block.first + (block.last > block.first), block.last + 1)
             if query.split("\n", 1)[0].strip() in lines[j]), block.first)
        return query, first_line
    if blocks:  # blocks of other languages or empty ones: look at the prose around them
        hidden: Set[int] = set()
        for b in blocks:
            hidden.update(range(b.first, b.last + 1))
        lines = ["" if i in hidden else line for i, line in enumerate(lines)]
    found = _query_in_lines(lines) or _inline_query(lines)
    if found is None or not found.text:
        return None
    if found.whole and not wrapped and not blocks:
        return text, 0
    return _strip_full_stop(found.text), found.line


def extract_cypher(text: str) -> Optional[str]:
    """Return the Cypher query in a language model's answer, or None when it holds none.

    - A fenced code block (```` ``` ```` or ``~~~``) wins: the first one tagged as Cypher
      (``cypher``, ``Cypher``, ``cypher5``, ``opencypher``, ``neo4j``); else the first untagged
      one that starts with a clause keyword; else the first tagged ``sql``, ``text`` or the
      like that starts with one; else the first untagged one. A fence without its closing fence
      runs to the end of the text. Blocks of other languages (``python``, ``json``) are never
      taken.
    - Otherwise the query starts at a line beginning with a clause keyword (``MATCH``,
      ``OPTIONAL MATCH``, ``WITH``, ``UNWIND``, ``CALL``, ``CREATE``, ``MERGE``, ``RETURN``,
      ``USE``, ``EXPLAIN``, ``PROFILE``, ``LOAD CSV``, ``FOREACH``) in capitals, or in any
      case when a pattern follows at once (``match (n)``); after a label (``Cypher:``,
      ``Query:``, ``Answer:``) any case will do; a lead-in ending in a colon ("Here is the
      query: MATCH ...") is cut off. The query ends before a line that reads as a sentence or
      a Markdown list item, at a blank line unless the next line goes on with the query, or
      after a line ending in ``;``. Comment lines (``//``) right above it are kept; a sentence's
      final full stop is not.
    - Failing both, a query written as inline code in a sentence is taken.
    - A leading ``<think>...</think>`` block and chat-template tokens at the start
      (``<|im_start|>assistant``) or end (``<|im_end|>``, ``<|eot_id|>``, ``</s>``,
      ``<|endoftext|>``) are dropped first.

    When there is nothing to strip (the text is the query, possibly with blank space around it)
    the very same string is returned, whitespace included. A query taken out of a longer text
    has no surrounding whitespace and its common indentation removed; its own line ends
    (``\\r\\n`` included) are kept. None means there is no query: an empty or blank text, prose
    only, an empty fence.

    >>> extract_cypher("MATCH (n:Person) RETURN n.name")
    'MATCH (n:Person) RETURN n.name'
    >>> answer = '''Here is the query you asked for:
    ...
    ... ```cypher
    ... MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
    ... RETURN p.name
    ... ```
    ...
    ... It returns the names of all actors.<|im_end|>'''
    >>> print(extract_cypher(answer))
    MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
    RETURN p.name
    >>> extract_cypher("Cypher: MATCH (m:Movie) RETURN count(m)</s>")
    'MATCH (m:Movie) RETURN count(m)'
    >>> extract_cypher("I am sorry, the schema has no information about awards.") is None
    True
    """
    located = locate_cypher(text)
    return None if located is None else located[0]
