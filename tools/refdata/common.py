"""Shared helpers of the reference-data generators."""
import json
import os
import re


def _partition_regions():
    """The region names of the AWS SDK's partition data (botocore's `partitions.json` on this
    kind of machine), sorted: every region of every partition whose name matches that
    partition's own region pattern, so the partition-wide names such as `aws-global` are
    left out. The one list of regions the library knows; `regions.py` writes it into the
    committed C++ header."""
    try:
        import botocore  # noqa: PLC0415 (found on this kind of machine)
    except ImportError:
        # Without the SDK (a Python that lacks it), the list last generated stands.
        return _committed_regions()
    with open(os.path.join(os.path.dirname(botocore.__file__), "data", "partitions.json"),
              encoding="utf-8") as f:
        partitions = json.load(f)["partitions"]
    names = set()
    for partition in partitions:
        pattern = re.compile(partition["regionRegex"])
        names.update(r for r in partition["regions"] if pattern.fullmatch(r))
    return sorted(names)


def _committed_regions():
    """The region names of the committed C++ header that `regions.py` writes."""
    header = os.path.join(os.path.dirname(__file__), "..", "..", "template-model", "src", "formwork",
                          "template_model", "analyses", "known_regions.hpp")
    with open(header, encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("KNOWN_REGIONS"):]
    return sorted(re.findall(r'"([a-z0-9-]+)"', body))


# The region names the library knows, in their fixed (sorted) order.
KNOWN_REGIONS = _partition_regions()

TOOL = "tools/refdata"


def dump(obj):
    """Compact JSON text with sorted keys: the byte-identical form of every document."""
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def shared_regions(entries):
    """A region-keyed table that keeps each distinct entry once: the first region (in
    KNOWN_REGIONS order) with an entry holds it, and every later region with an equal entry
    holds that region's name instead. Readers follow a region whose member is a string to the
    region it names (one step)."""
    doc = {}
    holder = {}
    for region in KNOWN_REGIONS:
        key = dump(entries[region])
        if key in holder:
            doc[region] = holder[key]
        else:
            holder[key] = region
            doc[region] = entries[region]
    return doc


def write_file(path, data):
    """Writes the bytes to the path, only when they change."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return path
    except FileNotFoundError:
        pass
    with open(path, "wb") as f:
        f.write(data)
    return path


def write_document(out_dir, name, obj, text=None):
    """Writes data/<name>.json, only when its bytes change."""
    data = (text if text is not None else dump(obj)).encode("utf-8")
    return write_file(os.path.join(out_dir, name.lower() + ".json"), data)
