// Checks CycloneDX JSON documents with the CycloneDX project's own
// validator (@cyclonedx/cyclonedx-library, on ajv): each against the
// published JSON schema of the format version it declares.
// Usage: node validate.js FILE...
// Prints "valid FILE" or "INVALID FILE" with the schema's findings; exits
// 0 when every file is valid, 1 when one is not, 2 when one cannot be read.
// The library is 7.1.0 (package-lock.json): later releases want Node.js
// 20.18, and Debian 12's own is 18.
'use strict';
const fs = require('fs');
const CDX = require('@cyclonedx/cyclonedx-library');

async function check(file) {
  let text, doc;
  try {
    text = fs.readFileSync(file, 'utf8');
    doc = JSON.parse(text);
  } catch (e) {
    console.log(`UNREADABLE ${file}: ${e.message}`);
    return 2;
  }
  if (doc === null || typeof doc !== 'object' || typeof doc.specVersion !== 'string') {
    console.log(`INVALID ${file}: no CycloneDX format version (specVersion)`);
    return 1;
  }
  let findings;
  try {
    findings = await new CDX.Validation.JsonValidator(doc.specVersion).validate(text);
  } catch (e) {
    // A version the library has no schema for, or ajv missing.
    console.log(`UNCHECKED ${file}: ${e.message}`);
    return 2;
  }
  if (findings === null) {
    console.log(`valid ${file} (CycloneDX ${doc.specVersion})`);
    return 0;
  }
  console.log(`INVALID ${file} (CycloneDX ${doc.specVersion}):`);
  for (const f of findings) {
    console.log(`  ${f.instancePath || '/'}: ${f.message}${f.params ? ' ' + JSON.stringify(f.params) : ''}`);
  }
  return 1;
}

(async () => {
  const files = process.argv.slice(2);
  if (files.length === 0) {
    console.error('usage: node validate.js FILE...');
    process.exit(2);
  }
  let worst = 0;
  for (const file of files) worst = Math.max(worst, await check(file));
  process.exit(worst);
})();
