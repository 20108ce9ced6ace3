// An S3-protocol server on 127.0.0.1 for the object-storage tests. Takes a
// key pair made by the test (S3_AK, S3_SK), a data folder (S3_DIR) and the
// buckets to create (S3_BUCKETS, comma-separated), and optionally a TLS
// certificate and key (S3_CERT, S3_KEY: PEM files); prints "READY <port>".
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import S3rver from 's3rver';

const require = createRequire(import.meta.url);
const { DUMMY_ACCOUNT } = require('s3rver/lib/models/account');
DUMMY_ACCOUNT.createKeyPair(process.env.S3_AK, process.env.S3_SK);
DUMMY_ACCOUNT.revokeAccessKey('S3RVER');

const server = new S3rver({
  address: '127.0.0.1',
  port: Number(process.env.S3_PORT || 0),
  silent: true,
  directory: process.env.S3_DIR,
  ...(process.env.S3_CERT ? { cert: readFileSync(process.env.S3_CERT), key: readFileSync(process.env.S3_KEY) } : {}),
  configureBuckets: (process.env.S3_BUCKETS || '').split(',').filter(Boolean).map((name) => ({ name, configs: [] })),
});
const { port } = await server.run();
process.stdout.write(`READY ${port}\n`);
process.on('SIGTERM', async () => {
  await server.close();
  process.exit(0);
});
