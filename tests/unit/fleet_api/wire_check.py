"""Encodes messages with Python's protobuf runtime, for comparison with ours.

argv[1]: a serialized FileDescriptorSet, dependencies before their users.
stdin: one case a line, "<full message name>\t<text format>".
stdout: one line of lower-case hex per case, the message's wire bytes.
"""
import sys

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory, text_format


def main():
    files = descriptor_pb2.FileDescriptorSet()
    with open(sys.argv[1], "rb") as f:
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
        print(msg.SerializeToString().hex())


if __name__ == "__main__":
    main()
