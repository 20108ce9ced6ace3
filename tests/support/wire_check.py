"""Encodes messages with Python's protobuf runtime, for comparison with ours.

argv: [--json] a serialized FileDescriptorSet, dependencies before their users.
stdin: one case a line, "<full message name>\t<text format>".
stdout: one line per case: the message's wire bytes in lower-case hex and,
with --json, a tab and the message's protocol-buffers JSON on one line.
"""
import json
import sys

from google.protobuf import descriptor_pb2, descriptor_pool, json_format, message_factory, text_format


def main():
    args = sys.argv[1:]
    with_json = args[:1] == ["--json"]
    if with_json:
        args = args[1:]
    files = descriptor_pb2.FileDescriptorSet()
    with open(args[0], "rb") as f:
        files.ParseFromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for proto in files.file:
        pool.Add(proto)
    factory = message_factory.MessageFactory(pool)
    for line in sys.stdin:
        line = line.rstrip("\n")
        if not line:
            continue
        name, text = line.split("\t", 1)
        cls = factory.GetPrototype(pool.FindMessageTypeByName(name))
        msg = cls()
        text_format.Parse(text, msg)
        out = msg.SerializeToString().hex()
        if with_json:
            out += "\t" + json.dumps(json_format.MessageToDict(msg), separators=(",", ":"), ensure_ascii=False)
        print(out)


if __name__ == "__main__":
    main()
