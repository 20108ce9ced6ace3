// A reflection-based converter between record messages and column values,
// written from the record store's rules independently of the generated
// code (the tests' oracle), and random record messages.
#pragma once

#include <google/protobuf/message.h>

#include <map>
#include <random>
#include <string>

#include "robot-libs/orm/model.h"
#include "robot-libs/orm/value.h"
#include "robot-libs/utils/error.h"

namespace tallowin::testing {

// Column values keyed by model member name.
using RowValues = std::map<std::string, orm::Value>;

struct ReflectedRow {
  RowValues values;  // as far as the conversion got
  Error error;       // the first failure
};

// A message's column values: UUID fields as 16 bytes (all zero when absent),
// times and durations as values or NULL, enumerations as numbers, other
// messages as their encoding ("" when absent), plain fields copied;
// repeated enumerations left out. Stops at the first identifier that is not
// 16 bytes long, and at the first text field, or message whose encoding the
// runtime does not decode again, holding text that is not UTF-8.
ReflectedRow ReflectToORM(const google::protobuf::Message& m);

// The message of column values (the inverse), stopping at the first
// encoded field that does not decode.
Error ReflectToPB(const RowValues& values, google::protobuf::Message* out);

// The values of a model's members, read through its column table.
RowValues ModelValues(const orm::Table& table, const void* model);

struct RandomOptions {
  // The chance that a present identifier has a length other than 16.
  double bad_uuid = 0;
  // The chance that a text (at any depth) ends in bytes that are not UTF-8.
  double bad_text = 0;
  // Keep to what a database stores: times in the DATETIME range to the
  // microsecond, finite floating-point numbers.
  bool storable = true;
  // Entries of each repeated field inside encoded messages, at most.
  int max_repeated = 3;
};

// Fills every field of a message with random values; message fields are
// sometimes left absent.
void RandomMessage(std::mt19937_64& rng, google::protobuf::Message* m, const RandomOptions& options);

}  // namespace tallowin::testing
