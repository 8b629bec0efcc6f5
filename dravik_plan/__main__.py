import sys

from dravik_plan.cli import main

sys.exit(main())
