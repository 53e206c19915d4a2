"""End-to-end test harness for Velnor: see ../README.md."""
from .core import Harness, ScenarioFailed, median, scenario
from .desktop import Geometry, Window, pixel, pixels
from .service import APP_BACKGROUND, Request, Response, Streamed, page

__all__ = ["Harness", "ScenarioFailed", "scenario", "median", "Geometry", "Window", "pixel",
           "pixels", "APP_BACKGROUND", "Request", "Response", "Streamed", "page"]
