-- The plant history: what every line's k6_sync sends. Tables live in k6_store and may change
-- from one version to the next; readers see only the views and functions of schema k6.
-- Times are the lines' local times, as their files hold them (timestamp without time zone).

CREATE SCHEMA k6;

CREATE TABLE k6_store.line (
    line_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    name text NOT NULL UNIQUE,
    -- when the line's k6_sync last reached the database, and the newest time among its rows
    last_contact timestamptz,
    newest_row_at timestamp
);

CREATE TABLE k6_store.run (
    run_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    line_id integer NOT NULL REFERENCES k6_store.line,
    task_file text NOT NULL,
    customer text NOT NULL,
    order_no text NOT NULL,
    product text NOT NULL,
    operator text NOT NULL,
    copies_text text NOT NULL,      -- as the file holds it ("1,500" or "1500")
    copies bigint NOT NULL,         -- the same without ",", as a number
    work_date date,
    started_at timestamp,           -- null when the file's date cannot be a date
    ended_at timestamp,
    running_seconds bigint,
    sheets bigint NOT NULL,         -- the largest inspected count of the stations
    ng bigint NOT NULL,             -- the sum of the stations' NG counts
    sent_at timestamptz NOT NULL DEFAULT now(),
    UNIQUE (line_id, task_file)
);
CREATE INDEX run_started ON k6_store.run (started_at);
CREATE INDEX run_line_started ON k6_store.run (line_id, started_at);
CREATE INDEX run_order ON k6_store.run (order_no);
CREATE INDEX run_customer ON k6_store.run (customer, started_at);

CREATE TABLE k6_store.run_station (
    run_id bigint NOT NULL REFERENCES k6_store.run ON DELETE CASCADE,
    position integer NOT NULL,      -- order of the record in the file
    station integer NOT NULL,
    sheets bigint NOT NULL,
    ng bigint NOT NULL,
    PRIMARY KEY (run_id, position)
);

CREATE SEQUENCE k6_store.picture_id_seq AS bigint;
-- One partition per month of taken_at, made by k6_store.ensure_picture_month before a batch.
CREATE TABLE k6_store.picture (
    picture_id bigint NOT NULL DEFAULT nextval('k6_store.picture_id_seq'),
    line_id integer NOT NULL REFERENCES k6_store.line,
    file_name text NOT NULL,
    kind text NOT NULL CHECK (kind IN ('ng', 'registration')),
    station integer NOT NULL,
    result_code integer NOT NULL,
    taken_at timestamp(3) NOT NULL,
    seq integer NOT NULL,           -- milliseconds of an NG picture, 0 for a registration
    bytes integer NOT NULL,
    jpeg bytea NOT NULL,
    UNIQUE (line_id, file_name, taken_at)
) PARTITION BY RANGE (taken_at);
ALTER SEQUENCE k6_store.picture_id_seq OWNED BY k6_store.picture.picture_id;
-- JPEG data does not compress; storing it as it is saves the attempt.
ALTER TABLE k6_store.picture ALTER COLUMN jpeg SET STORAGE EXTERNAL;
CREATE INDEX picture_line_taken ON k6_store.picture (line_id, taken_at);
CREATE INDEX picture_id ON k6_store.picture (picture_id);

CREATE FUNCTION k6_store.ensure_picture_month(month_start date) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    first date := date_trunc('month', month_start)::date;
    part text := format('picture_%s', to_char(first, 'YYYYMM'));
BEGIN
    IF to_regclass(format('k6_store.%I', part)) IS NOT NULL THEN
        RETURN;
    END IF;
    -- Lines that start a new month at the same moment make the partition once.
    PERFORM pg_advisory_xact_lock(hashtext('k6_store.picture'));
    IF to_regclass(format('k6_store.%I', part)) IS NOT NULL THEN
        RETURN;
    END IF;
    EXECUTE format('CREATE TABLE k6_store.%I PARTITION OF k6_store.picture'
                   ' FOR VALUES FROM (%L) TO (%L)', part, first, (first + interval '1 month')::date);
    EXECUTE format('ALTER TABLE k6_store.%I ALTER COLUMN jpeg SET STORAGE EXTERNAL', part);
END $$;

CREATE TABLE k6_store.oplog (
    line_id integer NOT NULL REFERENCES k6_store.line,
    log_file text NOT NULL,
    line_no integer NOT NULL,
    at timestamp NOT NULL,
    station integer NOT NULL,
    text text NOT NULL,
    PRIMARY KEY (line_id, log_file, line_no)
);
CREATE INDEX oplog_at ON k6_store.oplog (at);
CREATE INDEX oplog_line_at ON k6_store.oplog (line_id, at);

-- The read interface.

CREATE VIEW k6.lines AS
SELECT l.name AS line, l.last_contact, l.newest_row_at, l.line_id
FROM k6_store.line l;

CREATE VIEW k6.run_summary AS
SELECT l.name AS line, r.task_file, r.customer, r.order_no, r.product, r.operator, r.copies,
       r.started_at, r.ended_at, r.sheets, r.ng,
       r.run_id, r.running_seconds, r.work_date, r.copies_text
FROM k6_store.run r
JOIN k6_store.line l ON l.line_id = r.line_id;

CREATE VIEW k6.run_station AS
SELECT l.name AS line, r.task_file, s.station, s.sheets, s.ng,
       r.run_id, s.position
FROM k6_store.run_station s
JOIN k6_store.run r ON r.run_id = s.run_id
JOIN k6_store.line l ON l.line_id = r.line_id;

-- A picture belongs to the run whose time range holds its second (milliseconds are not
-- compared); when ranges overlap, to the one started last.
CREATE VIEW k6.picture_index AS
SELECT l.name AS line, p.file_name, p.station, p.taken_at, p.seq, p.kind,
       r.task_file AS run_task_file, p.bytes,
       p.picture_id, p.result_code, r.run_id
FROM k6_store.picture p
JOIN k6_store.line l ON l.line_id = p.line_id
LEFT JOIN LATERAL (
    SELECT rr.task_file, rr.run_id
    FROM k6_store.run rr
    WHERE rr.line_id = p.line_id
      AND rr.started_at <= date_trunc('second', p.taken_at)
      AND rr.ended_at >= date_trunc('second', p.taken_at)
    ORDER BY rr.started_at DESC
    LIMIT 1) r ON true;

-- The JPEG of a picture: SELECT jpeg FROM k6.picture_data WHERE picture_id = $1.
CREATE VIEW k6.picture_data AS
SELECT p.picture_id, l.name AS line, p.file_name, p.taken_at, p.jpeg
FROM k6_store.picture p
JOIN k6_store.line l ON l.line_id = p.line_id;

CREATE VIEW k6.oplog AS
SELECT l.name AS line, o.at, o.station, o.text, o.log_file, o.line_no
FROM k6_store.oplog o
JOIN k6_store.line l ON l.line_id = o.line_id;

-- The supervisor's questions. A null filter means "all".

-- Runs that started within from_day..to_day (both included), of every line.
CREATE FUNCTION k6.runs_of_period(from_day date, to_day date, line_name text DEFAULT NULL,
    customer_name text DEFAULT NULL, order_number text DEFAULT NULL)
RETURNS SETOF k6.run_summary
LANGUAGE sql STABLE AS $$
    SELECT *
    FROM k6.run_summary s
    WHERE s.started_at >= from_day AND s.started_at < to_day + 1
      AND (line_name IS NULL OR s.line = line_name)
      AND (customer_name IS NULL OR s.customer = customer_name)
      AND (order_number IS NULL OR s.order_no = order_number)
    ORDER BY s.started_at, s.line, s.task_file
$$;

CREATE FUNCTION k6.run_stations(run bigint)
RETURNS SETOF k6.run_station
LANGUAGE sql STABLE AS $$
    SELECT * FROM k6.run_station s WHERE s.run_id = run ORDER BY s.position
$$;

-- The run's NG pictures as its line's history page shows them: result code -8 or above,
-- taken from the second of its start to the second of its end.
CREATE FUNCTION k6.run_ng_pictures(run bigint)
RETURNS SETOF k6.picture_index
LANGUAGE plpgsql STABLE AS $$
DECLARE
    r record;
BEGIN
    SELECT rr.line_id, rr.task_file, rr.started_at, rr.ended_at, l.name AS line_name INTO r
    FROM k6_store.run rr JOIN k6_store.line l ON l.line_id = rr.line_id
    WHERE rr.run_id = run;
    IF NOT FOUND OR r.started_at IS NULL OR r.ended_at IS NULL THEN
        RETURN;
    END IF;
    -- The time range as values: the planner then reads only the partitions and the index
    -- range it covers.
    RETURN QUERY
    SELECT r.line_name, p.file_name, p.station, p.taken_at, p.seq, p.kind, r.task_file, p.bytes,
           p.picture_id, p.result_code, run
    FROM k6_store.picture p
    WHERE p.line_id = r.line_id
      AND p.taken_at >= r.started_at AND p.taken_at < r.ended_at + interval '1 second'
      AND p.kind = 'ng' AND p.result_code >= -8
    ORDER BY p.station, p.taken_at, p.file_name;
END $$;
-- Reads the tables beneath the views: it runs with its owner's rights, on fixed names only.
ALTER FUNCTION k6.run_ng_pictures(bigint) SECURITY DEFINER SET search_path = pg_catalog, pg_temp;

-- Sheets, NG and their ratio per line and day of the runs' start.
CREATE FUNCTION k6.ng_rate_per_day(from_day date, to_day date, line_name text DEFAULT NULL)
RETURNS TABLE (line text, day date, runs bigint, sheets numeric, ng numeric, ng_rate double precision)
LANGUAGE sql STABLE AS $$
    SELECT s.line, s.started_at::date, count(*), sum(s.sheets), sum(s.ng),
           (sum(s.ng) / nullif(sum(s.sheets), 0))::double precision
    FROM k6.run_summary s
    WHERE s.started_at >= from_day AND s.started_at < to_day + 1
      AND (line_name IS NULL OR s.line = line_name)
    GROUP BY s.line, s.started_at::date
    ORDER BY s.line, s.started_at::date
$$;

-- The runs of one order number, wherever they ran.
CREATE FUNCTION k6.runs_of_order(order_number text)
RETURNS SETOF k6.run_summary
LANGUAGE sql STABLE AS $$
    SELECT * FROM k6.run_summary s WHERE s.order_no = order_number
    ORDER BY s.started_at, s.line, s.task_file
$$;

-- Viewers read the interface and nothing else.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'k6_reader') THEN
        CREATE ROLE k6_reader NOLOGIN;
    END IF;
END $$;
REVOKE ALL ON SCHEMA k6_store FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA k6 FROM PUBLIC;
GRANT USAGE ON SCHEMA k6 TO k6_reader;
GRANT SELECT ON ALL TABLES IN SCHEMA k6 TO k6_reader;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA k6 TO k6_reader;
