"""What the Python test scripts share: a failed check and the exception that reports it."""


class Failure(Exception):
    pass


def check(condition, message):
    """Raises Failure with message unless condition holds."""
    if not condition:
        raise Failure(message)
