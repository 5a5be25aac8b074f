# The three commands of the README. Everything else lives in scripts/.
.PHONY: run test package

run:
	@scripts/run

test:
	@scripts/test

package:
	@scripts/package
