#!/usr/bin/python3
# Parses the service's OpenMetrics text with the reference parser and checks
# that every method has its counters and a histogram with its buckets, that
# the callers, transport, dropbox, refusal and queue families are there, and that the
# samples agree with the figures the caller passes.
#
# usage: check_openmetrics.py FILE METHOD=CALLS...
import sys

from prometheus_client.openmetrics.parser import text_string_to_metric_families


def main():
    text = open(sys.argv[1]).read()
    expected = dict(arg.split("=") for arg in sys.argv[2:])
    families = {f.name: f for f in text_string_to_metric_families(text)}
    errors = []

    def need(name, kind, unit=""):
        family = families.get(name)
        if family is None:
            errors.append("no family " + name)
        elif family.type != kind or family.unit != unit:
            errors.append("%s is %s/%s, not %s/%s" % (name, family.type, family.unit, kind, unit))
        return family

    calls = need("zylvndhal_method_calls", "counter")
    histogram = need("zylvndhal_method_latency_seconds", "histogram", "seconds")
    for name in ("zylvndhal_method_failures", "zylvndhal_method_transport_errors"):
        need(name, "counter")
    need("zylvndhal_method_received_bytes", "counter", "bytes")
    for method, count in expected.items():
        samples = [s for s in calls.samples if s.labels.get("method") == method] if calls else []
        if [s.value for s in samples] != [float(count)]:
            errors.append("%s: calls %s, not %s" % (method, [s.value for s in samples], count))
        buckets = [s for s in histogram.samples
                   if s.name.endswith("_bucket") and s.labels.get("method") == method] if histogram else []
        if len(buckets) < 2 or buckets[-1].labels["le"] != "+Inf" or buckets[-1].value != float(count):
            errors.append("%s: buckets %s" % (method, [(s.labels["le"], s.value) for s in buckets]))
        values = [s.value for s in buckets]
        if values != sorted(values):
            errors.append("%s: buckets not cumulative" % method)
    for name, kind, unit in (("zylvndhal_start_time_seconds", "gauge", "seconds"),
                             ("zylvndhal_uptime_seconds", "gauge", "seconds"),
                             ("zylvndhal_caller_calls", "counter", ""),
                             ("zylvndhal_caller_failures", "counter", ""),
                             ("zylvndhal_caller_stored_bytes", "counter", "bytes"),
                             ("zylvndhal_caller_latency_p99_seconds", "gauge", "seconds"),
                             ("zylvndhal_transport_connections_open", "gauge", ""),
                             ("zylvndhal_transport_refused_over_uid", "counter", ""),
                             ("zylvndhal_transport_budget_limit_bytes", "gauge", "bytes"),
                             ("zylvndhal_dropbox_stored_bytes", "gauge", "bytes"),
                             ("zylvndhal_dropbox_quota_bytes", "gauge", "bytes"),
                             ("zylvndhal_refusals", "counter", ""),
                             ("zylvndhal_method_refusals", "counter", ""),
                             ("zylvndhal_caller_refusals", "counter", ""),
                             ("zylvndhal_queue_moved_bytes", "counter", "bytes")):
        need(name, kind, unit)
    for error in errors:
        print(error, file=sys.stderr)
    print("%d families parsed" % len(families))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
