"""The summary document (schema 4) as frozen dataclasses."""
from dataclasses import dataclass, field
from typing import Any, Dict, Mapping, Optional, Tuple

SCHEMA = 4


@dataclass(frozen=True)
class Block:
    """One block as given: its name, its size and counts once the program
    counted it (None before; a set's block has its prefix as `name`)."""
    name: str
    bytes: Optional[int]
    counts: Mapping[str, Optional[int]]


@dataclass(frozen=True)
class Warning:
    """One kind of warning: its stable `kind` ("name-order", ...), the
    block numbers it concerns (from 1; 0 for the merge as a whole) and the
    lines written for the first of them."""
    kind: str
    blocks: Tuple[int, ...]
    messages: Tuple[str, ...]


@dataclass(frozen=True)
class Output:
    """A merged file: its name (for a set, its prefix), and once it is in
    place its bytes and the pass that wrote it ("streamed" or
    "sequential"); `placed` says whether it was put in place."""
    name: str
    bytes: Optional[int]
    pass_: Optional[str]
    placed: bool


@dataclass(frozen=True)
class Kind:
    """One kind of a block set (mode all): "u", "u_dis", "centres", "hr" or
    "wsvec", its mode, and what that mode's run gives."""
    kind: str
    mode: str
    blocks: Tuple[Block, ...]
    totals: Mapping[str, Optional[int]]
    warnings: Tuple[Warning, ...]
    output: Output


@dataclass(frozen=True)
class Summary:
    """What one run did. For mode all, `blocks` are the set's prefixes,
    `output.name` the merged files' prefix, `totals` and `warnings` empty,
    and `kinds` each kind's part; for the other modes `kinds` is empty."""
    mode: str
    status: str
    exit_status: int
    report: Optional[str]
    version: str
    blocks: Tuple[Block, ...]
    totals: Mapping[str, Optional[int]]
    warnings: Tuple[Warning, ...]
    output: Output
    kinds: Tuple[Kind, ...] = ()
    elapsed_seconds: float = 0.0
    document: Mapping[str, Any] = field(default_factory=dict, compare=False, repr=False)


def _blocks(items, key="name") -> Tuple[Block, ...]:
    out = []
    for b in items:
        counts = {k: v for k, v in b.items() if k not in (key, key + "_hex", "bytes")}
        out.append(Block(b[key], b.get("bytes"), counts))
    return tuple(out)


def _warnings(items) -> Tuple[Warning, ...]:
    return tuple(Warning(w["kind"], tuple(w["blocks"]), tuple(w["messages"])) for w in items)


def _output(o: Dict[str, Any], placed: Optional[bool], key="name") -> Output:
    bytes_ = o.get("bytes")
    return Output(o[key], bytes_, o.get("pass"), placed if placed is not None else bytes_ is not None)


def from_document(doc: Dict[str, Any]) -> Summary:
    """A Summary from the program's document; ValueError where it is not one
    of this schema."""
    if doc.get("program") != "wfmerge" or doc.get("schema") != SCHEMA:
        raise ValueError("not a wfmerge summary of schema %d: %r" % (SCHEMA, doc.get("schema")))
    if doc["mode"] == "all":
        kinds = tuple(Kind(k["kind"], k["mode"], _blocks(k["blocks"]), dict(k["totals"]),
                           _warnings(k["warnings"]), _output(k["output"], k["output"]["placed"]))
                      for k in doc["kinds"])
        return Summary(doc["mode"], doc["status"], doc["exit_status"], doc["report"],
                       doc["version"], _blocks(doc["blocks"], "prefix"), {}, (),
                       _output(dict(doc["output"], bytes=None), all(k.output.placed for k in kinds)
                               and bool(kinds), "prefix"),
                       kinds, doc["elapsed_seconds"], doc)
    return Summary(doc["mode"], doc["status"], doc["exit_status"], doc["report"], doc["version"],
                   _blocks(doc["blocks"]), dict(doc["totals"]), _warnings(doc["warnings"]),
                   _output(doc["output"], None), (), doc["elapsed_seconds"], doc)
